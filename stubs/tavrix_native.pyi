"""Type stubs of tavrix_native, the link of Python scripts to the TVX terminal.

Every function waits for the terminal's answer while holding the interpreter lock, with
no time-out. All parameters are required and may be given by position or keyword. A
mistake in an argument's type raises TypeError ("argument 'NAME': ..."), an int out of
its width OverflowError, a refused value or a failed call ValueError with the
terminal's or the module's text. A malformed "yyyy-MM-dd" date text, an order book id
without "." and a few other faults raise InternalFault, which derives from
BaseException (not Exception) and is not a module attribute. Take its class once from a
fault raised before anything is sent, and catch that::

    def internal_fault_class() -> type[BaseException]:
        try:
            get_code_list("", "")      # an empty date is always a fault
        except BaseException as fault:
            if type(fault).__name__ != "InternalFault":
                raise
            return type(fault)
        raise RuntimeError("get_code_list took an empty date")

or catch ``BaseException`` and test ``type(e).__name__ == "InternalFault"``.

A checked date text is read against "yyyy-MM-dd" over its first ten characters: the two
"-" and a real date (year 1-9999) are required, but a non-digit inside a field is
skipped and the field is the number its digits after that make ("2O24-01-02" goes out
as year 24, i.e. 240102; "2024-x1-01" as 20240101); text after the tenth character is
ignored ("2024-01-02T10:00" is 20240102).

The names with a leading underscore below (_InternalFault, _PyCodeInfo, ...) exist only
for type checkers: the module has no such attributes, so ``except tn._InternalFault:``
passes a type checker and raises AttributeError at run time. Use them in quoted
annotations only.

Record classes take no constructor arguments; records compare by identity and cannot be
pickled or copied (pass ``to_dict()`` to another process). Reading a list or record
attribute gives a new copy, so ``params.benchmark.market = "SSE"`` or
``v.values.append(1.5)`` changes only that copy: read, change, assign back. List
attributes accept any sequence of their element type when assigned, though they are
declared here as lists. A list parameter is declared Sequence[str], which a lone str
also is: a type checker lets ``get_stock_info("SZSE.000001")`` through, the module
raises TypeError. Order times are UTC unless a mesh host set an offset. The module's own
guide is docs/guide.md.
"""
import types
from typing import Any, Sequence, final

# --- Record classes ------------------------------------------------------------------

@final
class PySubscribeTopicInfo:
    """A topic subscription (service id, connection id, topic, tags). No function of the
    module takes or returns one; it has no to_dict and no __str__."""
    service_id: int
    conn_id: int
    topic: str
    tag: list[str]

@final
class PyPublishInfo:
    """A class without attributes; it cannot be instantiated and no function returns
    one."""

@final
class PyStockInfo:
    """One stock (get_stock_info). `market` is the lower-case exchange text ("szse");
    `listed_date` and `de_listed_date` are "YYYY-MM-DD" texts made from the terminal's
    yyyymmdd (0 gives "0000-00-00"). The to_dict key of `type` is "r#type"."""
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
    """One futures contract (get_future_info). `underlying_target` is None when the
    terminal sent none; `listed_date`/`de_listed_date` are "YYYY-MM-DD" texts, empty
    when the terminal sent none. The to_dict key of `type` is "r#type"."""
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
    """One k-line bar (get_kdata). `datetime` is the terminal's 64-bit time value,
    passed through unchanged (the terminal defines its form); prices, volume, turnover
    and open interest as the terminal sends them."""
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
    """One tick (get_tick, get_cur_rt_tick_data). `datetime` is the terminal's 64-bit
    time value, unchanged; `ask`, `bid`, `ask_vol` and `bid_vol` are lists of floats as
    the terminal sends them; `trading_phase_code` is the terminal's text."""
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
    """One member of a block (get_code_list); `date` is a yyyymmdd int, `weight` as the
    terminal sends it."""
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
    """One trading-time entry (get_trading_time): `datetime` the terminal's 64-bit time
    value, `num` an int as the terminal sends it."""
    datetime: int
    num: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyMainContractInfo:
    """One main-contract entry (get_main_contract): `order_book_id` is "market.code"
    with the market in lower case; `date` a yyyymmdd int."""
    order_book_id: str
    date: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorData:
    """Factor values (get_factor, get_local_factor): `dates` as yyyymmdd ints and one
    inner list of floats per instrument in `values`; the two are not checked against
    each other."""
    dates: list[int]
    values: list[list[float]]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyTargetInfo:
    """Target information (get_target_info); the dates are yyyymmdd ints, fees and
    margins as the terminal sends them."""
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
    """The state of an instrument at one time (get_history_instrument): `datetime` the
    terminal's 64-bit time value, prices and the three flags."""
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
    """Margin ratios by money and by volume (part of PyMarginAndCommissionRate)."""
    long_ratio_by_money: float
    long_ratio_by_volume: float
    short_ratio_by_money: float
    short_ratio_by_volume: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyCommissionRateField:
    """Commission ratios by money and by volume (part of PyMarginAndCommissionRate)."""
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
    """Margin and commission rates of one instrument (get_margin_and_commission)."""
    market: str
    code: str
    margin_rate: PyMarginRateField
    commission_rate: PyCommissionRateField
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFMTBS:
    """One balance sheet (bs_pit): `market`, `code` and `quarter` are the terminal's
    texts unchanged, `info_date` an int, then 155 items. Every item is a 32-bit
    (single-precision) float: a read widens it exactly, an assignment rounds to single
    precision (0.1 reads back as 0.10000000149011612). The module applies no unit or
    scale."""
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
    """One cash-flow statement (cf_pit): `market`, `code`, `quarter` texts, `info_date`
    int, then 69 single-precision items (an assignment rounds to 32 bits). No unit or
    scale is applied."""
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
    """One income statement (ins_pit): `market`, `code`, `quarter` texts, `info_date`
    int, then 88 single-precision items (an assignment rounds to 32 bits). No unit or
    scale is applied."""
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
    """An order. From get_account_order/get_order_by_id: `market` lower case,
    `create_time`/`filled_time` the terminal's Unix milliseconds written as "yyyy-MM-dd
    hh:mm:ss" in UTC, whatever TZ says (only a mesh host sets another offset; whole
    seconds; 0 gives 1970-01-01 00:00:00 at that offset, out of range "--"), volumes
    truncated to ints, `name` always empty.
    As input to analysis_order the texts are sent as they stand. Codes: order_act 0-2,
    order_ctg 0-16, offset_flag 0-8, order_time_in_force 0-6, order_status 0-4; their
    meanings are the terminal's."""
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
    """The price move of one target, an input of analysis_order."""
    market: str
    code: str
    name: str
    updown: float
    last_price: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyTradeCashFlow:
    """One cash flow of a trade, an input of analysis_order: `cash_time` a 64-bit int
    sent unchanged, `cash_direction` 1 or 2 (anything else is sent as 0)."""
    order_id: int
    cash_time: int
    cash_direction: int
    amount: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyAccountInfo:
    """The account settings of an order analysis (analysis_order): `frequency` 0-7 (else
    sent as 0), `fq` 0-2 (else left out), `order_mode` 0-3 (else 0); the dates are texts
    sent unchanged. Code meanings are the terminal's."""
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
    """The parameters of a factor analysis (analysis_factor; also `param` of a
    PyFactorPerformance). `holding_adjust_fre` 0-4, `factor_direct` and `portfolio_way`
    1 or 2 (anything else is sent as 0); `block`, `target_date`, `factor_name` and
    `analysis_cycle` are not sent. Dates are ints."""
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
    """A market text and a code (get_future_real_code_by_main_contract; nested in
    PyFactorTaskParams and PyFactorValue)."""
    market: str
    code: str
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorValue:
    """The values of one instrument by date, an input of analysis_factor and
    save_custom_value: `values[i]` belongs to the i-th date of the call's date list."""
    market_code: PyMarketCode
    values: list[float]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRStrategyInfo:
    """Strategy figures of an order-performance report, as the terminal computed them."""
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
    """The strategy-details section of an order-performance report."""
    strategy_info: PyPRStrategyInfo
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRBasicInfo:
    """Basic figures of the trend section; `begin_date`/`end_date` ints as the terminal
    sends them."""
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
    """One point of a curve: a name, a value and a date int."""
    name: str
    net_value: float
    date: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTrendLineList:
    """One curve: a list of points."""
    datas: list[PyPRTrendLine]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTrend:
    """The trend section of an order-performance report."""
    basic_info: PyPRBasicInfo
    net_curve_list: list[PyPRTrendLineList]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRHoldInfo:
    """One holding: `market` the lower-case exchange text (empty when unknown)."""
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
    """Stock and futures holdings."""
    stock_holding_list: list[PyPRHoldInfo]
    future_holding_list: list[PyPRHoldInfo]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTradeInfo:
    """One trade of the report: `order_id` as the terminal sends it; `market` is the
    terminal's text unchanged (its case too)."""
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
    """Stock and futures trades."""
    stock_trade_list: list[PyPRTradeInfo]
    future_trade_list: list[PyPRTradeInfo]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTrade:
    """The holdings-and-trades section of an order-performance report."""
    hold_list: PyPRHoldList
    trade_list: PyPRTradeList
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRContinue:
    """Streak figures of the trade analysis."""
    max_profit_day: int
    max_loss_day: int
    max_profit_day_vol: float
    max_loss_day_vol: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTotalTrade:
    """Trade counts and ratios of the trade analysis."""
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
    """The trade-analysis section of an order-performance report."""
    continue_analysis: PyPRContinue
    total_trade_analysis: PyPRTotalTrade
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRMonth:
    """The figures of one month (`month` a text)."""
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
    """The period section of an order-performance report."""
    month_analysis_list: list[PyPRMonth]
    month_profit_chart_list: list[PyPRTrendLine]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRSummary:
    """Summary figures of the strategy analysis."""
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
    """Ratios of the strategy analysis."""
    sharpe_ratio: float
    calmar_ratio: float
    sortino_ratio: float
    net_profit_per_max_po_loss: float
    cost_per_profit: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRTime:
    """Time figures of the strategy analysis (`max_draw_down_time` is a text)."""
    trading_days: int
    avg_hold_time: float
    max_draw_down_time: str
    max_recover_time: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyPRStrategyAna:
    """The strategy-analysis section of an order-performance report."""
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
    """The scores of an order-performance report."""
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
    """The report of an order analysis (get_performance). Every section is present (a
    record of defaults when the terminal sent none). The last attribute is spelled
    `analysist_time`."""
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
    """Figures of the combined portfolio of a factor report."""
    accumulate_yield: float
    active_annual_yield: float
    annual_turn_over_rate: float
    ir: float
    ic: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorFactorPerformance:
    """Figures of the factor itself in a factor report."""
    accumulate_yield: float
    active_annual_yield: float
    ir: float
    ic: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyGroupedTeamYield:
    """The yields of one group."""
    yields: list[float]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyGroupedTurnOverRate:
    """The turnover rates of one group."""
    rates: list[float]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorValueList:
    """The factor values of one day (`value_list` holds PyFactroValue records)."""
    day: int
    value_list: list[_PyFactroValue]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorValueByIndustryUnit:
    """The values of one industry on one day."""
    industry: str
    value_20: float
    value_50: float
    value_80: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorValueByIndustry:
    """The industry distribution of one day."""
    day: int
    value_unit_list: list[PyFactorValueByIndustryUnit]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorCorrSignUnit:
    """The correlation with a style on one day and its significance (a float)."""
    day: int
    correlation: float
    significant: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorCorrSignValue:
    """The correlations with one style by day."""
    style: str
    values_list: list[PyFactorCorrSignUnit]
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorICIRByIndustry:
    """The IC/IR of one industry."""
    industry: str
    value: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorICRecession:
    """The IC of one period (`period` a text)."""
    period: str
    value: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyFactorPerformance:
    """The report of a factor analysis (get_performance). `factor_id` as the terminal
    sends it; the three codes of `param` as sent, or 0 when absent or out of range;
    dates in `time_line` and the day lists are ints as the terminal sends them."""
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
    """A finished analysis: its id and name (get_tab_strategy_id, get_tab_factor_id)."""
    id: int
    name: str
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class PyAccount:
    """One simulated account (get_all_account): `account_type` 0-5 and `status` 0-2 as
    numbers whose meaning is the terminal's; `trade_way` always 0; `created_time` the
    terminal's text unchanged; `parent_id` 0 when none."""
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
    """The equity of one account (get_account_equity, and the pushed topic
    "OneAccountEquityChange" drained by get_equity_list); `account_type` 0-5."""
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
    """One position (get_account_position): `market` lower case, `position_dir` 0-3 and
    `hedge_flag` 0-4 as the terminal's numbers, `position_date` and `trading_day`
    yyyymmdd ints."""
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

# --- Classes that are no module attributes -------------------------------------------
# Scripts meet these only as results or exceptions; at run time their names are
# PyCodeInfo, PyRTMinOrDayData, PyOrderChangeInfo, PyFactroValue and InternalFault,
# reachable only as type(result). The leading underscore marks them private: stubtest
# does not ask them to exist at run time and ``from tavrix_native import *`` leaves them
# out, but a type checker still accepts them anywhere and suggests them for the run-time
# names (mypy: ``Module has no attribute "PyCodeInfo"; maybe "_PyCodeInfo"?``). These
# underscore names exist only for type checkers: tavrix_native has no attribute
# _PyCodeInfo, _InternalFault and so on, so ``isinstance(x, tn._PyCodeInfo)`` or
# ``except tn._InternalFault:`` passes the checker and raises AttributeError at run
# time (``from tavrix_native import _PyCodeInfo`` ImportError). Write them in
# annotations only, quoted (``bar: "tn._PyRTMinOrDayData"``), since an annotation is
# evaluated at run time.

@final
class _PyCodeInfo:
    """A futures contract (get_future_contracts); runtime name PyCodeInfo. `market` lower
    case, `trading_code` None when the terminal sent none, the two dates "YYYY-MM-DD"
    texts, `trading_hours` ints as the terminal lists them."""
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
    """A pushed minute or day bar (get_mink_data, get_dayk_data); runtime name
    PyRTMinOrDayData. `datetime` is the terminal's 64-bit time value, unchanged; `market`
    lower case."""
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
    """A pushed order status change (get_order_change_list); runtime name
    PyOrderChangeInfo. The three ids are 64-bit values read as signed ints."""
    account_id: int
    sys_id: int
    client_id: int
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

@final
class _PyFactroValue:
    """One factor value of a day (PyFactorValueList.value_list); runtime name
    PyFactroValue (spelled so)."""
    range_list: list[float]
    value: float
    def to_dict(self) -> dict[str, Any]: ...
    def __str__(self) -> str: ...

class _InternalFault(BaseException):
    """Runtime name InternalFault, module "tavrix_native": a fault the module names (a
    malformed date text, an order book id without ".", a reply it cannot convert). Its
    one argument is the text. Not a module attribute: for annotations only (quoted);
    catch the class that internal_fault_class() of the module docstring returns."""

# --- The "log" submodule ---------------------------------------------------------------

@final
class _LogModule(types.ModuleType):
    """The type of the submodule `log` (tavrix_native.log); at run time it is a plain
    module object. Import it as ``from tavrix_native import log`` or use ``tn.log``;
    ``import tavrix_native.log`` does not work."""
    def level(self) -> str:
        """Always "info"."""
    def output(self, log_content: str) -> None:
        """Queues one log line (a line feed is appended) for the terminal and returns at
        once; it never waits."""

log: _LogModule


# --- Market and reference data -------------------------------------------------------
def get_stock_info(order_book_ids: Sequence[str]) -> list[PyStockInfo]:
    """Stock information of the given order book ids ("SZSE.000001"), one record per
    entry the terminal returns, in its order (what it returns for an id it does not know
    is its own). An id without "." raises InternalFault."""

def get_future_info(order_book_ids: Sequence[str]) -> list[PyFutureInfo]:
    """Futures information of the given order book ids ("SHFE.rb2405"), one record per
    entry the terminal returns. An id without "." raises InternalFault."""

def get_kdata(
    order_book_ids: Sequence[str],
    frequency: str,
    fre_num: int,
    begin_date: str,
    end_date: str,
    fq: int,
    filled_up: bool,
    filled_up_zero: bool,
) -> list[list[PyMinOrDayData]]:
    """K-line bars: one inner list per entry of the reply, in its order; a bar carries
    no market or code, so the position of its list is the only link to the instrument.
    The entries are the terminal's, not checked against the ids: compare the lengths
    before pairing them with zip (a terminal may leave out an id it does not know).
    `frequency` is "tick", "min", "day", "week" or "month" in any letter case; any other
    text ("1d") is not refused and is sent as no frequency. `fre_num` must be at least 1
    (ValueError "fre_num 必须大于 0"), `fq` 0, 1 or 2 (ValueError "fq 值错误！"); their meanings
    are the terminal's. `begin_date`/`end_date` are sent as given, unchecked."""

def get_tick(order_book_id: str, date: str, datetime: int, fq: int) -> list[PyTickData]:
    """Ticks of one instrument: `date` is a checked "yyyy-MM-dd" text or empty,
    `datetime` the terminal's 64-bit time value (sent when above 0); with neither,
    ValueError "请传入正确的日期". `fq` 0 to 2 is sent, any other value is left out."""

def get_code_list(block: str, date: str) -> list[PyIndexCodeInfo]:
    """The members of a block (`block` sent unchanged) on a date; `date` is a checked
    "yyyy-MM-dd" text (an empty text, a wrong layout or no real date raises
    InternalFault "<text> 格式错误!")."""

def get_trading_days(market: str, begin_date: str, end_date: str) -> list[int]:
    """The trading days of a market ("SSE", any case) between two "yyyy-MM-dd" dates, as
    yyyymmdd ints. An unknown market raises ValueError "市场类型错误！" (checked first); a
    malformed date InternalFault."""

def get_trading_time(
    order_book_ids: Sequence[str],
    frequency: str,
    fre_num: int,
    begin_date: str,
    end_date: str,
) -> list[PyTradingTime]:
    """Trading times: `frequency` is one of "second", "min", "day", "week", "month",
    "tick", "year" (any case; else ValueError "参数 frequency 无效, 有效值 (day, week, month,
    min)"), `fre_num` above 0 (0 gives ValueError, a negative value OverflowError).
    Dates are "yyyy-MM-dd" or empty; an empty `end_date` means one month after today
    (the UTC date), except for "min"."""

def get_main_contract(
    order_book_id: str,
    begin_date: str,
    end_date: str,
) -> list[PyMainContractInfo]:
    """The main contracts of a product between two "yyyy-MM-dd" dates."""

def get_future_real_code_by_main_contract(order_book_id: str) -> PyMarketCode:
    """The real contract behind a main-contract id, as a PyMarketCode with a lower-case
    market."""

def get_factor(
    factor_name: str,
    order_book_ids: Sequence[str],
    begin_date: str,
    end_date: str,
) -> PyFactorData:
    """Values of a factor (`factor_name` sent unchanged) for instruments between two
    "yyyy-MM-dd" dates: `values` holds one inner list per value list of the reply, in its
    order, paired with the ids as for get_kdata; `dates` is not checked against it."""

def get_local_factor(
    factor_name: str,
    order_book_ids: Sequence[str],
    begin_date: str,
    end_date: str,
) -> PyFactorData:
    """As get_factor, for the user's local factor of that name."""

def get_target_info(order_book_ids: Sequence[str]) -> list[PyTargetInfo]:
    """Target information of the given order book ids."""

def get_history_instrument(
    order_book_ids: Sequence[str],
    frequency: str,
    fre_num: int,
    begin_date: str,
    end_date: str,
) -> list[list[PyHistoryInstrumentData]]:
    """Historical instrument states: one inner list per reply entry, paired with the ids
    as for get_kdata. `frequency` as for get_kdata (an unknown text is sent as none);
    `fre_num` 0 or more (0 is not sent); dates sent unchanged."""

def real_trade_subscribe(
    task_id: int,
    order_book_ids: Sequence[str],
    data_type: str,
) -> None:
    """Subscribes a real-trade task to the real-time data of the instruments;
    `data_type` is a frequency text as for get_kdata. Returns None."""

def get_cur_rt_tick_data(order_book_id: str) -> PyTickData:
    """The current real-time tick of one instrument."""

def get_margin_and_commission(
    order_book_ids: Sequence[str],
) -> list[PyMarginAndCommissionRate]:
    """Margin and commission rates of the given order book ids."""

def get_future_contracts(date: str, market_str: str, varieties: str) -> list[_PyCodeInfo]:
    """The futures contracts of a market ("SHFE", any case) on a "yyyy-MM-dd" date,
    `varieties` sent unchanged. The stock markets SZSE and SSE raise ValueError
    "不支持市场：<market>"; an unknown text is sent as market 0. The records are of the class
    PyCodeInfo, which is not a module attribute."""


# --- Financial statements ------------------------------------------------------------
def bs_pit(
    order_book_ids: Sequence[str],
    start_quarter: str,
    end_quarter: str,
    publish_date: str,
) -> list[PyFMTBS]:
    """Balance sheets: `start_quarter`/`end_quarter` are "2023q1" texts (any case of q)
    or empty; a malformed one raises ValueError "start_quarter 格式出错！" / "end_quarter
    格式出错！". `publish_date` is empty or "yyyy-MM-dd" (else InternalFault). The ids are
    sent unchanged, unsplit."""

def cf_pit(
    order_book_ids: Sequence[str],
    start_quarter: str,
    end_quarter: str,
    publish_date: str,
) -> list[PyFMTCF]:
    """Cash-flow statements; arguments as for bs_pit."""

def ins_pit(
    order_book_ids: Sequence[str],
    start_quarter: str,
    end_quarter: str,
    publish_date: str,
) -> list[PyFMTINS]:
    """Income statements; arguments as for bs_pit."""


# --- Strategy and person factor ------------------------------------------------------
def get_strategy_id(name: str) -> int:
    """The id of the user's strategy of that name."""

def get_factor_id(name: str) -> int:
    """The id of the user's factor of that name."""

def save_custom_value(
    factor_id: int,
    date_list: Sequence[int],
    py_factor_value_list: Sequence[PyFactorValue],
) -> None:
    """Stores factor values: for each record, one value per date of `date_list`
    (yyyymmdd ints), in order; values beyond the dates are ignored, a record with fewer
    values than dates raises InternalFault before anything is sent."""


# --- Tasks and reports ---------------------------------------------------------------
def output_log(task_id: int, log: str) -> None:
    """Writes a line into a task's log on the terminal (no line end is added)."""

def set_task_id(task_id: int) -> None:
    """Tells the terminal which task this script runs for. Waits for nothing and reports
    nothing, not even a missing link."""

def create_strategy_task(
    strategy_id: int,
    name: str,
    frequency: int,
    frequency_num: int,
    begin_date: int,
    end_date: int,
) -> int:
    """Creates a strategy task and returns its id. `frequency` is a period code 0-7
    (anything else is sent as 0), the dates are ints (by convention yyyymmdd) sent
    unchanged; the codes' meanings are the terminal's."""

def create_realtrade_task(
    strategy_id: int,
    name: str,
    frequency: int,
    frequency_num: int,
    begin_date: int,
    targets: Sequence[str],
    account_ids: Sequence[int],
) -> int:
    """Creates a real-trade task for the targets and accounts and returns its id;
    `frequency` as for create_strategy_task."""

def create_factor_task(factor_id: int, name: str) -> int:
    """Creates a factor task and returns its id (`factor_id` is a 32-bit int)."""

def analysis_order(
    task_id: int,
    py_account: PyAccountInfo,
    py_order_list: Sequence[PyOrder],
    py_trade_list: Sequence[PyOrder],
    py_target_updown_list: Sequence[PyTargetUpdownInfo],
    py_trade_cash_flow_list: Sequence[PyTradeCashFlow],
) -> None:
    """Hands the inputs of an order analysis to the terminal (copies of the records are
    sent; nothing is checked). Returns None once the terminal has taken them; fetch the
    report later with get_performance."""

def analysis_factor(
    task_id: int,
    py_params: PyFactorTaskParams,
    date_list: Sequence[int],
    py_factor_value_list: Sequence[PyFactorValue],
) -> None:
    """Hands the inputs of a factor analysis to the terminal (`date_list` yyyymmdd
    ints). Returns None; fetch the report with get_performance."""

def get_performance(task_id: int) -> PyOrderPerformanceReport | PyFactorPerformance:
    """Waits until the task's analysis is finished, asking again every 0.3 s with no
    limit, then returns its report. ValueError "绩效不存在！" when there is none, the
    terminal's text when the task failed, "获取报告错误：" + text when the report cannot be
    fetched. The script's signal handlers run after each pause: an exception they raise
    (KeyboardInterrupt, an alarm's) ends the call."""

def get_tab_strategy_id() -> list[PyPerformanceBaseInfo]:
    """The finished order analyses."""

def get_tab_factor_id() -> list[PyPerformanceBaseInfo]:
    """The finished factor analyses."""


# --- Subscriptions and pushed data ---------------------------------------------------
def subscribe_topic(topic: str, tag: str) -> None:
    """Subscribes to a pushed topic ("RtMinData", "RtDayData", "OneAccountEquityChange",
    "OneOrderStatusChange", "NoticeUpdateTimeLine"; case matters, other names are
    accepted and their pushes dropped). An empty `tag` sends no tag. Waits for the
    terminal's two answers, with no time-out."""

def unsubscribe_topic(topic: str, tag: str) -> None:
    """Ends a subscription; data already received stays until drained."""

def get_mink_data() -> list[_PyRTMinOrDayData]:
    """Drains the pushed minute bars ("RtMinData"), oldest first; the records are of the
    class PyRTMinOrDayData, which is not a module attribute."""

def get_dayk_data() -> list[_PyRTMinOrDayData]:
    """Drains the pushed day bars ("RtDayData"), oldest first."""

def get_equity_list() -> list[PyAccountEquityInfo]:
    """Drains the pushed equity changes ("OneAccountEquityChange"), oldest first."""

def get_order_change_list() -> list[_PyOrderChangeInfo]:
    """Drains the pushed order status changes ("OneOrderStatusChange"), oldest first;
    the records are of the class PyOrderChangeInfo, which is not a module attribute."""

def get_signal() -> int:
    """Pops the oldest pending signal: 1 minute bar, 2 time-line update, 3 day bar, 4
    equity change, 5 order change; 0 when none is pending. Signals and buffers are
    independent."""


# --- Simulated accounts --------------------------------------------------------------
def get_all_account() -> list[PyAccount]:
    """The user's simulated accounts."""

def get_account_equity(account_id: int) -> PyAccountEquityInfo:
    """The equity of one account."""

def get_account_position(account_id: int) -> list[PyPosition]:
    """The positions of one account (one page of up to 100000 entries is asked for)."""

def insert_order(
    account_id: int,
    order_book_id: str,
    price: float,
    volume: float,
    order_act: int,
    order_ctg: int,
    offset_flag: int,
) -> int:
    """Places an order and returns the terminal's order id. `order_book_id` needs a "."
    (else InternalFault); `order_act` 0-2, `order_ctg` 0-16, `offset_flag` 0-8 are sent,
    any other value (negative too) is silently left out of the order. The codes'
    meanings are the terminal's."""

def cancel_order(account_id: int, order_id: int) -> None:
    """Cancels an order."""

def get_order_by_id(account_id: int, order_id: int) -> PyOrder | None:
    """One order, or None when the terminal returns none."""

def get_account_order(account_id: int, order_status: int) -> list[PyOrder]:
    """The orders of one account (one page of up to 100000 entries is asked for);
    `order_status` 0-4 is sent as a filter; any other value sends none, and what the
    terminal then returns is its own."""


# --- Instrument predicates (no terminal call) ----------------------------------------
def is_future_combine(order_book_id: str) -> bool:
    """True for a futures exchange (SHFE, DCE, CZCE, CFFEX, INE, GFEX) and a code of 4
    to 6 bytes ending in "0000" or "0001". No terminal call; an id without "." raises
    InternalFault."""

def is_future(order_book_id: str) -> bool:
    """True for a futures exchange and a code of 1 to 6 bytes. No terminal call; an id
    without "." raises InternalFault."""

def is_stock(order_book_id: str) -> bool:
    """True for SZSE or SSE and a code of exactly 6 bytes. No terminal call; an id
    without "." raises InternalFault."""

def is_future_by_market(market: str) -> bool:
    """True for SHFE, DCE, CZCE, CFFEX, INE or GFEX (any case)."""

def is_stock_by_market(market: str) -> bool:
    """True for SZSE or SSE (any case)."""
