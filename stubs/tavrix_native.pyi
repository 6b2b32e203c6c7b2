import types
from typing import Any, Sequence, final

@final
class PySubscribeTopicInfo:
    """DOC:PySubscribeTopicInfo"""
    service_id: int
    conn_id: int
    topic: str
    tag: list[str]

@final
class PyPublishInfo:
    """DOC:PyPublishInfo"""

@final
class PyStockInfo:
    """DOC:PyStockInfo"""
    market: str
    code: str
    abbrev_name: str
    name: str
    type: str
    listed_date: str
    de_listed_date: str
    round_lot: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFutureInfo:
    """DOC:PyFutureInfo"""
    market: str
    code: str
    underlying_target: str | None
    name: str
    type: str
    listed_date: str
    de_listed_date: str
    settlement: str
    product: str
    margin_rate: float
    round_lot: float
    multiplier: float
    commission: float
    commission_unit: str
    min_move: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyMinOrDayData:
    """DOC:PyMinOrDayData"""
    datetime: int
    open: float
    high: float
    low: float
    close: float
    volume: float
    total_turnover: float
    open_interest: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyTickData:
    """DOC:PyTickData"""
    datetime: int
    prev_close: float
    num_trades: int
    volume: float
    total_turnover: float
    trading_phase_code: str
    last: float
    open: float
    high: float
    low: float
    close: float
    open_interest: float
    prev_settlement: float
    limit_up: float
    limit_down: float
    ask: list[float]
    bid: list[float]
    ask_vol: list[float]
    bid_vol: list[float]
    settlement: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyIndexCodeInfo:
    """DOC:PyIndexCodeInfo"""
    market: str
    code: str
    name: str
    block_name: str
    weight: float
    date: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyTradingTime:
    """DOC:PyTradingTime"""
    datetime: int
    num: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyMainContractInfo:
    """DOC:PyMainContractInfo"""
    order_book_id: str
    date: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorData:
    """DOC:PyFactorData"""
    dates: list[int]
    values: list[list[float]]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyTargetInfo:
    """DOC:PyTargetInfo"""
    market: str
    code: str
    name: str
    target_type: int
    multiple: float
    min_move: float
    trading_fee_open: float
    trading_fee_close: float
    trading_fee_close_today: float
    trading_fee_unit: str
    long_margin: float
    short_margin: float
    option_type: str
    call_or_put: str
    listed_date: int
    last_trading_date: int
    de_listed_date: int
    exercise_date: int
    delivery_date: int
    cm_unit: float
    exercise_price: float
    margin_unit: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyHistoryInstrumentData:
    """DOC:PyHistoryInstrumentData"""
    datetime: int
    settlement: float
    open_interest: float
    prev_close: float
    prev_settlement: float
    is_suspended: bool
    is_st: bool
    is_delisted: bool
    up_limit_price: float
    down_limit_price: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyMarginRateField:
    """DOC:PyMarginRateField"""
    long_ratio_by_money: float
    long_ratio_by_volume: float
    short_ratio_by_money: float
    short_ratio_by_volume: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyCommissionRateField:
    """DOC:PyCommissionRateField"""
    open_ratio_by_money: float
    open_ratio_by_volume: float
    close_ratio_by_money: float
    close_ratio_by_volume: float
    close_today_ratio_by_money: float
    close_today_ratio_by_volume: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyMarginAndCommissionRate:
    """DOC:PyMarginAndCommissionRate"""
    market: str
    code: str
    margin_rate: PyMarginRateField
    commission_rate: PyCommissionRateField
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFMTBS:
    """DOC:PyFMTBS"""
    market: str
    code: str
    quarter: str
    info_date: int
    financial_asset_held_for_trading: float
    cash_equivalent: float
    client_deposits: float
    bill_receivable: float
    dividend_receivable: float
    bill_accts_receivable: float
    interest_receivable: float
    bad_debt_reserve: float
    net_accts_receivable: float
    contract_assets: float
    prepayment: float
    financial_receivable: float
    financial_lease_receivable: float
    other_equity_investment: float
    other_illiquidy_financial_assets: float
    non_current_asset_due_one_year: float
    other_receivables_interest_dividend: float
    inventory: float
    consumable_biological_assets: float
    assets_hold_for_sale: float
    contract_work: float
    other_current_assets: float
    current_assets: float
    financial_asset_available_for_sale: float
    non_current_liability_due_one_year: float
    debt_investment: float
    other_debt_investment: float
    financial_asset_hold_to_maturity: float
    real_estate_investment: float
    long_term_receivables: float
    net_long_term_equity_investment: float
    accumulated_depreciation: float
    depreciation_reserve: float
    net_fixed_assets: float
    total_fixed_assets: float
    engineer_material: float
    construction_in_progress: float
    total_construction_in_progress: float
    fixed_asset_to_be_disposed: float
    capitalized_biological_assets: float
    oil_and_gas_assets: float
    intangible_assets: float
    seat_costs: float
    impairment_intangible_assets: float
    use_right_assets: float
    goodwill: float
    long_term_deferred_expenses: float
    deferred_income_tax_assets: float
    other_non_current_assets: float
    non_current_assets: float
    loan_account_receivables: float
    fund_providing: float
    reinsurance_reserve_receivable: float
    settlement_provision: float
    client_provision: float
    interbank_deposits: float
    precious_metals: float
    lend_capital: float
    derivative_financial_assets: float
    resale_financial_assets: float
    loans_advances_to_customers: float
    insurance_receivable: float
    subrogation_fee_receivable: float
    reinsurance_receivable: float
    unearned_reserve_receivable: float
    unclaimed_reserve_receivable: float
    life_reserve_receivable: float
    health_reserve_receivable: float
    insurer_mortgage_loan: float
    fixed_deposits: float
    refundable_deposits: float
    refundable_capital_deposits: float
    independent_account_assets: float
    other_assets: float
    other_accts_receivable: float
    total_assets: float
    mortgaged_loan: float
    short_term_loans: float
    financial_liabilities: float
    notes_payable: float
    accts_payable: float
    bill_accts_payable: float
    contract_liabilities: float
    advance_from_customers: float
    payroll_payable: float
    dividend_payable: float
    tax_payable: float
    interest_payable: float
    other_fees_payable: float
    other_payable: float
    other_payable_interest_dividend: float
    short_term_debt: float
    accrued_expense: float
    liabilities_hold_for_sale: float
    estimated_liabilities: float
    deferred_income: float
    long_term_liabilities_due_one_year: float
    other_current_liabilities: float
    current_liabilities: float
    long_term_loans: float
    bond_payable: float
    preference_shares: float
    perpetual_bond: float
    long_term_payable: float
    accrued_staff_costs: float
    grants_received: float
    housing_revolving_funds: float
    deferred_income_tax_liabilities: float
    lease_liabilities: float
    financial_lease_payable: float
    other_non_current_liabilities: float
    non_current_liabilities: float
    borrowings_from_central_banks: float
    deposits_of_interbank: float
    borrowings_capital: float
    derivative_financial_liabilities: float
    buy_back_security_proceeds: float
    deposits: float
    proxy_security_proceeds: float
    sub_issue_security_proceeds: float
    security_deposits_received: float
    advance_insurance: float
    comission_payable: float
    reinsurance_payable: float
    compensation_payable: float
    policy_dividend_payable: float
    deposits_from_interbank: float
    insurance_contract_reserve: float
    insurer_deposit_investment: float
    uncertained_premium_reserve: float
    unclaimed_indemnity_reserve: float
    life_insurance_reserve: float
    health_insurance_reserve: float
    independent_account_liabilities: float
    other_liabilities: float
    deferred_revenue: float
    total_liabilities: float
    paid_in_capital: float
    other_equity_instruments: float
    equity_preferred_stock: float
    perpetual_equity_debt: float
    capital_reserve: float
    surplus_reserve: float
    undistributed_profit: float
    treasury_stock: float
    equity_parent_company: float
    total_equity: float
    general_reserve: float
    trade_risk_allowances: float
    foreign_currency_converted_difference: float
    uncertained_impairment_losses: float
    other_reserves: float
    specific_reserve: float
    minority_interest: float
    total_equity_and_liabilities: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFMTCF:
    """DOC:PyFMTCF"""
    market: str
    code: str
    quarter: str
    info_date: int
    cash_received_from_sales_of_goods: float
    refunds_of_taxes: float
    net_deposit_increase: float
    net_increase_from_central_bank: float
    net_increase_from_other_financial_institutions: float
    draw_back_canceled_loans: float
    cash_received_from_interests_and_commissions: float
    net_increase_from_disposing_financial_assets: float
    net_increase_from_repurchasing_business: float
    cash_received_from_original_insurance: float
    cash_received_from_reinsurance: float
    net_increase_from_insurer_deposit_investment: float
    net_increase_from_financial_institutions: float
    cash_received_from_proxy_security: float
    cash_received_from_sub_issue_security: float
    cash_from_other_operating_activities: float
    cash_from_operating_activities: float
    cash_paid_for_goods_and_services: float
    assets_depreciation_reserves: float
    exchange_rate_change_effect: float
    other_effecting_cash_equivalent_items: float
    cash_equivalent_increase: float
    begin_period_cash_equivalent: float
    end_period_cash_equivalent: float
    cash_paid_for_employee: float
    cash_paid_for_taxes: float
    net_increase_from_loans_and_advances: float
    net_increase_from_central_bank_and_banks: float
    net_increase_from_lending_capital: float
    cash_paid_for_comissions: float
    cash_paid_for_orignal_insurance: float
    cash_paid_for_reinsurance: float
    cash_paid_for_policy_dividends: float
    net_increase_from_trading_financial_assets: float
    net_increase_from_operating_buy_back: float
    cash_paid_for_other_operation_activities: float
    cash_paid_for_operation_activities: float
    cash_flow_from_operating_activities: float
    cash_received_from_disposal_of_investment: float
    cash_received_from_investment: float
    cash_received_from_disposal_of_asset: float
    cash_received_from_other_investment_activities: float
    cash_received_from_investment_activities: float
    cash_paid_for_asset: float
    cash_paid_to_acquire_investment: float
    cash_paid_for_other_investment_activities: float
    cash_paid_for_investment_activities: float
    cash_flow_from_investing_activities: float
    cash_received_from_investors: float
    cash_received_from_minority_invest_subsidiaries: float
    cash_received_from_issuing_security: float
    cash_received_from_financial_institution_borrows: float
    cash_received_from_issuing_equity_instruments: float
    cash_received_from_other_financing_activities: float
    cash_received_from_financing_activities: float
    cash_paid_for_debt: float
    cash_paid_for_dividend_and_interest: float
    dividends_paid_to_minority_by_subsidiaries: float
    cash_paid_for_other_financing_activities: float
    cash_paid_to_financing_activities: float
    cash_flow_from_financing_activities: float
    net_cash_deal_from_sub: float
    net_cash_payment_from_sub: float
    net_increase_in_pledge_loans: float
    net_increase_from_investing_buy_back: float
    net_inc_cash_and_equivalents: float
    fixed_asset_depreciation: float
    deferred_expense_amortization: float
    intangible_asset_amortization: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFMTINS:
    """DOC:PyFMTINS"""
    market: str
    code: str
    quarter: str
    info_date: int
    revenue: float
    operating_revenue: float
    net_interest_income: float
    net_commission_income: float
    commission_income: float
    commission_expense: float
    net_proxy_security_income: float
    sub_issue_security_income: float
    net_trust_income: float
    earned_premiums: float
    premiums_income: float
    reinsurance_income: float
    reinsurance: float
    unearned_premium_reserve: float
    total_expense: float
    operating_expense: float
    refunded_premiums: float
    compensation_expense: float
    amortization_expense: float
    premium_reserve: float
    amortization_premium_reserve: float
    policy_dividend_payout: float
    reinsurance_cost: float
    other_operating_revenue: float
    other_operating_cost: float
    rnd: float
    other_net_income: float
    net_open_hedge_income: float
    other_revenue: float
    credit_asset_impairment: float
    amortization_reinsurance_cost: float
    insurance_commission_expense: float
    disposal_income_on_asset: float
    cost_of_goods_sold: float
    sales_tax: float
    gross_profit: float
    selling_expense: float
    ga_expense: float
    financing_expense: float
    financing_interest_income: float
    financing_interest_expense: float
    exchange_gains_or_losses: float
    profit_from_operation: float
    invest_income_associates: float
    fair_value_change_income: float
    investment_income: float
    asset_impairment: float
    interest_income: float
    interest_expense: float
    non_operating_revenue: float
    non_operating_expense: float
    disposal_loss_on_asset: float
    other_effecting_total_profits_items: float
    profit_before_tax: float
    income_tax: float
    unrealised_investment_loss: float
    other_effecting_net_profits_items: float
    net_profit: float
    non_recurring_pnl: float
    net_profit_deduct_non_recurring_pnl: float
    classified_by_continuity_operation: float
    continuous_operation_net_profit: float
    discontinued_operation_net_profit: float
    classified_by_ownership: float
    net_profit_parent_company: float
    minority_profit: float
    other_income: float
    other_income_unclassified_income_statement: float
    remearsured_other_income: float
    other_income_equity_unclassified_income_statement: float
    other_equity_instruments_change: float
    corporate_credit_risk_change: float
    other_income_classified_income_statement: float
    other_income_equity_classified_income_statement: float
    financial_asset_available_for_sale_change: float
    financial_asset_hold_to_maturity_change: float
    cash_flow_hedging_effective_portion: float
    foreign_currency_statement_converted_difference: float
    others: float
    other_debt_investment_change: float
    assets_reclassified_other_income: float
    other_debt_investment_reserve: float
    other_income_minority: float
    total_income: float
    total_income_parent_company: float
    total_income_minority: float
    basic_earnings_per_share: float
    fully_diluted_earnings_per_share: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyOrder:
    """DOC:PyOrder"""
    account_id: int
    atm_order_id: int
    client_order_id: int
    market: str
    code: str
    name: str
    order_act: int
    order_ctg: int
    offset_flag: int
    order_time_in_force: int
    create_time: str
    filled_time: str
    price: float
    volume: int
    filled_price: float
    volume_traded: int
    frozen_cash: float
    frozen_volume: int
    order_status: int
    order_tag: str
    exchange_notice: str
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyTargetUpdownInfo:
    """DOC:PyTargetUpdownInfo"""
    market: str
    code: str
    name: str
    updown: float
    last_price: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyTradeCashFlow:
    """DOC:PyTradeCashFlow"""
    order_id: int
    cash_time: int
    cash_direction: int
    amount: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyAccountInfo:
    """DOC:PyAccountInfo"""
    name: str
    valid_cash: float
    init_cash: float
    frequency: int
    fq: int
    fre_num: int
    begin_date: str
    end_date: str
    order_mode: int
    benchmark: str
    cost_fee_stock: float
    cost_fee_future: float
    rate: float
    slide_price: float
    margin_multiply: float
    margin: float
    multiple: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorTaskParams:
    """DOC:PyFactorTaskParams"""
    block: str
    target_date: int
    factor_name: str
    benchmark: PyMarketCode
    team_num: int
    analysis_cycle: str
    begin_date: int
    end_date: int
    holding_adjust_fre: int
    factor_direct: int
    attenuation_cycle: int
    portfolio_way: int
    industry_class: str
    signal_list: list[int]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyMarketCode:
    """DOC:PyMarketCode"""
    market: str
    code: str
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorValue:
    """DOC:PyFactorValue"""
    market_code: PyMarketCode
    values: list[float]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRStrategyInfo:
    """DOC:PyPRStrategyInfo"""
    name: str
    annu_return_rate: float
    bm_profit_percent: float
    alpha: float
    beta: float
    sharpe_ratio: float
    info_ratio: float
    max_draw_back_percent: float
    adjusted_capital_turnover: float
    draw_back_time: str
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRStrategyDetails:
    """DOC:PyPRStrategyDetails"""
    strategy_info: PyPRStrategyInfo
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRBasicInfo:
    """DOC:PyPRBasicInfo"""
    acc_profit_percent: float
    annu_return_rate: float
    max_draw_back_percent: float
    init_cash: float
    total_property: float
    begin_date: int
    end_date: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTrendLine:
    """DOC:PyPRTrendLine"""
    name: str
    net_value: float
    date: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTrendLineList:
    """DOC:PyPRTrendLineList"""
    datas: list[PyPRTrendLine]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTrend:
    """DOC:PyPRTrend"""
    basic_info: PyPRBasicInfo
    net_curve_list: list[PyPRTrendLineList]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRHoldInfo:
    """DOC:PyPRHoldInfo"""
    market: str
    code: str
    name: str
    long_short_type: str
    volume: float
    price: float
    date: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRHoldList:
    """DOC:PyPRHoldList"""
    stock_holding_list: list[PyPRHoldInfo]
    future_holding_list: list[PyPRHoldInfo]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTradeInfo:
    """DOC:PyPRTradeInfo"""
    order_id: int
    market: str
    code: str
    name: str
    long_short_type: str
    volume: int
    begin_time: int
    end_time: int
    buy_price: float
    sell_price: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTradeList:
    """DOC:PyPRTradeList"""
    stock_trade_list: list[PyPRTradeInfo]
    future_trade_list: list[PyPRTradeInfo]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTrade:
    """DOC:PyPRTrade"""
    hold_list: PyPRHoldList
    trade_list: PyPRTradeList
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRContinue:
    """DOC:PyPRContinue"""
    max_profit_day: int
    max_loss_day: int
    max_profit_day_vol: float
    max_loss_day_vol: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTotalTrade:
    """DOC:PyPRTotalTrade"""
    total_trade_num: int
    no_close_trade_num: int
    profit_trade_num: int
    loss_trade_num: int
    win_percent: float
    avg_profit: float
    avg_loss: float
    profit_loss_ratio: float
    adjusted_turnover_day: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTradeAna:
    """DOC:PyPRTradeAna"""
    continue_analysis: PyPRContinue
    total_trade_analysis: PyPRTotalTrade
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRMonth:
    """DOC:PyPRMonth"""
    month: str
    net_profit: float
    net_profit_percent: float
    gross_profit: float
    gross_loss: float
    trade_num: int
    win_percent: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRPeriod:
    """DOC:PyPRPeriod"""
    month_analysis_list: list[PyPRMonth]
    month_profit_chart_list: list[PyPRTrendLine]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRSummary:
    """DOC:PyPRSummary"""
    init_cash: float
    init_cash_return: float
    net_profit: float
    gross_profit: float
    gross_loss: float
    profit_factor: float
    long_net_profit: float
    short_net_profit: float
    avg_year_net_profit_percent: float
    annu_return_rate: float
    max_draw_back: float
    max_draw_back_percent: float
    paid_slide_price: float
    paid_cost: float
    trading_days: int
    total_object_num: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRRatio:
    """DOC:PyPRRatio"""
    sharpe_ratio: float
    calmar_ratio: float
    sortino_ratio: float
    net_profit_per_max_po_loss: float
    cost_per_profit: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTime:
    """DOC:PyPRTime"""
    trading_days: int
    avg_hold_time: float
    max_draw_down_time: str
    max_recover_time: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRStrategyAna:
    """DOC:PyPRStrategyAna"""
    long_equity_list: list[PyPRTrendLine]
    short_equity_list: list[PyPRTrendLine]
    equity_loss_list: list[PyPRTrendLineList]
    summary: PyPRSummary
    ratio: PyPRRatio
    time: PyPRTime
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRScore:
    """DOC:PyPRScore"""
    net_profit_ability_score: float
    risk_control_ability_score: float
    extra_return_ability_score: float
    attack_ability_score: float
    defense_ability_score: float
    chose_object_ability_score: float
    chose_time_ability_score: float
    continue_profit_score: float
    strategy_score: float
    profit_risk_score: float
    attack_and_defense_score: float
    profit_allocation_score: float
    annual_return_score: float
    stable_profit_score: float
    extra_change_p_score: float
    allocation_score: float
    obj_profit_score: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyOrderPerformanceReport:
    """DOC:PyOrderPerformanceReport"""
    id: int
    name: str
    strategy_details: PyPRStrategyDetails
    trend: PyPRTrend
    trade: PyPRTrade
    trade_ana: PyPRTradeAna
    period: PyPRPeriod
    strategy_ana: PyPRStrategyAna
    score: PyPRScore
    analysist_time: str
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorCombinPerformance:
    """DOC:PyFactorCombinPerformance"""
    accumulate_yield: float
    active_annual_yield: float
    annual_turn_over_rate: float
    ir: float
    ic: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorFactorPerformance:
    """DOC:PyFactorFactorPerformance"""
    accumulate_yield: float
    active_annual_yield: float
    ir: float
    ic: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyGroupedTeamYield:
    """DOC:PyGroupedTeamYield"""
    yields: list[float]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyGroupedTurnOverRate:
    """DOC:PyGroupedTurnOverRate"""
    rates: list[float]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorValueList:
    """DOC:PyFactorValueList"""
    day: int
    value_list: list[_PyFactroValue]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorValueByIndustryUnit:
    """DOC:PyFactorValueByIndustryUnit"""
    industry: str
    value_20: float
    value_50: float
    value_80: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorValueByIndustry:
    """DOC:PyFactorValueByIndustry"""
    day: int
    value_unit_list: list[PyFactorValueByIndustryUnit]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorCorrSignUnit:
    """DOC:PyFactorCorrSignUnit"""
    day: int
    correlation: float
    significant: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorCorrSignValue:
    """DOC:PyFactorCorrSignValue"""
    style: str
    values_list: list[PyFactorCorrSignUnit]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorICIRByIndustry:
    """DOC:PyFactorICIRByIndustry"""
    industry: str
    value: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorICRecession:
    """DOC:PyFactorICRecession"""
    period: str
    value: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorPerformance:
    """DOC:PyFactorPerformance"""
    factor_id: int
    param: PyFactorTaskParams
    combin_perm: PyFactorCombinPerformance
    factor_perm: PyFactorFactorPerformance
    time_line: list[int]
    bench_mark_yield: list[float]
    combin_yield: list[float]
    factor_yield: list[float]
    team_yield: list[PyGroupedTeamYield]
    extra_yield: list[float]
    turn_over_rate: list[PyGroupedTurnOverRate]
    rank_ic: list[float]
    values_by_date: list[PyFactorValueList]
    industry_dist_by_date: list[PyFactorValueByIndustry]
    style_correlation: list[PyFactorCorrSignValue]
    icir_by_industry: list[PyFactorICIRByIndustry]
    ic_recession: list[PyFactorICRecession]
    real_holding_adjust_day: list[int]
    real_trading_day: list[int]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPerformanceBaseInfo:
    """DOC:PyPerformanceBaseInfo"""
    id: int
    name: str
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyAccount:
    """DOC:PyAccount"""
    id: int
    name: str
    account_type: int
    parent_id: int
    created_time: str
    use_risk_expr: bool
    risk_expr: float
    cash_in: float
    trade_way: int
    status: int
    user_id: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyAccountEquityInfo:
    """DOC:PyAccountEquityInfo"""
    id: int
    name: str
    account_type: int
    user_id: int
    valid_cash: float
    order_frozen: float
    total_margin_frozen: float
    future_margin_frozen: float
    options_margin_frozen: float
    static_value: float
    dynamic_equity: float
    total_profit: float
    total_holding_value: float
    stock_holding_value: float
    future_holding_value: float
    options_holding_value: float
    stock_float_profit: float
    future_float_profit: float
    options_float_profit: float
    future_close_profit: float
    today_commission_fee: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPosition:
    """DOC:PyPosition"""
    account_id: int
    market: str
    code: str
    position_dir: int
    hedge_flag: int
    position_date: int
    yd_position: float
    position: float
    long_frozen: float
    short_frozen: float
    long_close_order_frozen: float
    short_close_order_frozen: float
    long_frozen_amount: float
    short_frozen_amount: float
    open_volume: float
    close_volume: float
    open_amount: float
    close_amount: float
    position_cost: float
    pre_margin: float
    use_margin: float
    frozen_margin: float
    frozen_cash: float
    frozen_commission: float
    cash_in: float
    commission: float
    close_profit: float
    position_profit: float
    pre_settlement_price: float
    settlement_price: float
    trading_day: int
    settlement_id: int
    open_cost: float
    exchange_margin: float
    comb_position: float
    comb_long_frozen: float
    comb_short_frozen: float
    close_profit_by_date: float
    close_profit_by_trade: float
    today_position: float
    close_order_frozen: float
    margin_rate_by_money: float
    margin_rate_by_volume: float
    strike_frozen: float
    strike_frozen_amount: float
    abandon_frozen: float
    yd_strike_frozen: float
    precision: int
    trade_id: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class _PyCodeInfo:
    market: str
    code: str
    trading_code: str | None
    name: str
    short_en: str
    listed_date: str
    de_listed_date: str
    trading_hours: list[int]
    contract_multiple: float
    min_tick: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class _PyRTMinOrDayData:
    datetime: int
    market: str
    code: str
    open: float
    high: float
    low: float
    close: float
    settlement: float
    volume: float
    total_turnover: float
    open_interest: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class _PyOrderChangeInfo:
    account_id: int
    sys_id: int
    client_id: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class _PyFactroValue:
    range_list: list[float]
    value: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

class _InternalFault(BaseException): ...

@final
class _LogModule(types.ModuleType):
    def level(self) -> str: ...
    def output(self, log_content: str) -> None: ...

log: _LogModule

def get_stock_info(order_book_ids: Sequence[str]) -> list[PyStockInfo]: ...
def get_future_info(order_book_ids: Sequence[str]) -> list[PyFutureInfo]: ...
def get_kdata(order_book_ids: Sequence[str], frequency: str, fre_num: int, begin_date: str, end_date: str, fq: int, filled_up: bool, filled_up_zero: bool) -> list[list[PyMinOrDayData]]: ...
def get_tick(order_book_id: str, date: str, datetime: int, fq: int) -> list[PyTickData]: ...
def get_code_list(block: str, date: str) -> list[PyIndexCodeInfo]: ...
def get_trading_days(market: str, begin_date: str, end_date: str) -> list[int]: ...
def get_trading_time(order_book_ids: Sequence[str], frequency: str, fre_num: int, begin_date: str, end_date: str) -> list[PyTradingTime]: ...
def get_main_contract(order_book_id: str, begin_date: str, end_date: str) -> list[PyMainContractInfo]: ...
def get_future_real_code_by_main_contract(order_book_id: str) -> PyMarketCode: ...
def get_factor(factor_name: str, order_book_ids: Sequence[str], begin_date: str, end_date: str) -> PyFactorData: ...
def get_local_factor(factor_name: str, order_book_ids: Sequence[str], begin_date: str, end_date: str) -> PyFactorData: ...
def get_target_info(order_book_ids: Sequence[str]) -> list[PyTargetInfo]: ...
def get_history_instrument(order_book_ids: Sequence[str], frequency: str, fre_num: int, begin_date: str, end_date: str) -> list[list[PyHistoryInstrumentData]]: ...
def real_trade_subscribe(task_id: int, order_book_ids: Sequence[str], data_type: str) -> None: ...
def get_cur_rt_tick_data(order_book_id: str) -> PyTickData: ...
def get_margin_and_commission(order_book_ids: Sequence[str]) -> list[PyMarginAndCommissionRate]: ...
def get_future_contracts(date: str, market_str: str, varieties: str) -> list[_PyCodeInfo]: ...
def bs_pit(order_book_ids: Sequence[str], start_quarter: str, end_quarter: str, publish_date: str) -> list[PyFMTBS]: ...
def cf_pit(order_book_ids: Sequence[str], start_quarter: str, end_quarter: str, publish_date: str) -> list[PyFMTCF]: ...
def ins_pit(order_book_ids: Sequence[str], start_quarter: str, end_quarter: str, publish_date: str) -> list[PyFMTINS]: ...
def get_strategy_id(name: str) -> int: ...
def get_factor_id(name: str) -> int: ...
def save_custom_value(factor_id: int, date_list: Sequence[int], py_factor_value_list: Sequence[PyFactorValue]) -> None: ...
def output_log(task_id: int, log: str) -> None: ...
def set_task_id(task_id: int) -> None: ...
def create_strategy_task(strategy_id: int, name: str, frequency: int, frequency_num: int, begin_date: int, end_date: int) -> int: ...
def create_realtrade_task(strategy_id: int, name: str, frequency: int, frequency_num: int, begin_date: int, targets: Sequence[str], account_ids: Sequence[int]) -> int: ...
def create_factor_task(factor_id: int, name: str) -> int: ...
def analysis_order(task_id: int, py_account: PyAccountInfo, py_order_list: Sequence[PyOrder], py_trade_list: Sequence[PyOrder], py_target_updown_list: Sequence[PyTargetUpdownInfo], py_trade_cash_flow_list: Sequence[PyTradeCashFlow]) -> None: ...
def analysis_factor(task_id: int, py_params: PyFactorTaskParams, date_list: Sequence[int], py_factor_value_list: Sequence[PyFactorValue]) -> None: ...
def get_performance(task_id: int) -> PyOrderPerformanceReport | PyFactorPerformance: ...
def get_tab_strategy_id() -> list[PyPerformanceBaseInfo]: ...
def get_tab_factor_id() -> list[PyPerformanceBaseInfo]: ...
def subscribe_topic(topic: str, tag: str) -> None: ...
def unsubscribe_topic(topic: str, tag: str) -> None: ...
def get_mink_data() -> list[_PyRTMinOrDayData]: ...
def get_dayk_data() -> list[_PyRTMinOrDayData]: ...
def get_equity_list() -> list[PyAccountEquityInfo]: ...
def get_order_change_list() -> list[_PyOrderChangeInfo]: ...
def get_signal() -> int: ...
def get_all_account() -> list[PyAccount]: ...
def get_account_equity(account_id: int) -> PyAccountEquityInfo: ...
def get_account_position(account_id: int) -> list[PyPosition]: ...
def insert_order(account_id: int, order_book_id: str, price: float, volume: float, order_act: int, order_ctg: int, offset_flag: int) -> int: ...
def cancel_order(account_id: int, order_id: int) -> None: ...
def get_order_by_id(account_id: int, order_id: int) -> PyOrder | None: ...
def get_account_order(account_id: int, order_status: int) -> list[PyOrder]: ...
def is_future_combine(order_book_id: str) -> bool: ...
def is_future(order_book_id: str) -> bool: ...
def is_stock(order_book_id: str) -> bool: ...
def is_future_by_market(market: str) -> bool: ...
def is_stock_by_market(market: str) -> bool: ...
