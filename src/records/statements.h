// The financial statements of the "FmtDataFetcher" service: balance sheet, cash-flow
// statement and income statement, one record each per instrument and quarter, and the
// three replies that carry them.
//
// Each record is its wire message: fields 1 to 3 texts, 4 an int32, then one single-
// precision item per field, held as one packed run and declared as one table entry. The
// texts are the terminal's own (`market` is not derived from an exchange number), and
// every value passes through unchanged: an item is read under wire type 5 only, its four
// bytes kept as they are (NaN and infinities included), and any other wire type for its
// number is skipped like an unknown field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "records/record_table.h"
#include "wire/message.h"

namespace tavrix::records {

// A balance sheet: 159 fields, 155 items.
struct FmtBsRecord {
    // Field 1, kept exactly as received; when the message leaves it out, the default empty string
    // stays.
    std::string market;
    std::string code;
    // Field 3 is a text rather than a number, so no quarter arithmetic or checking happens in this
    // record.
    std::string quarter;
    // Field 4; the zero initializer is what a reader sees when the message carries no info_date.
    std::int32_t info_date = 0;
    // Zero-filled by the braces, so an item that is absent, or that arrives under a wire type
    // other than 5 and is skipped, reads 0.0f. A real zero and a missing value therefore look the
    // same. Index i holds wire field 5 + i, so items[0] is field 5 and items[154] is field 159.
    std::array<float, 155> items{};  // wire fields 5 to 159

    // Compile-time name for this record type; each of the three records carries a different one
    // (PyFMTBS, PyFMTCF, PyFMTINS).
    static constexpr const char* py_name = "PyFMTBS";
    // Labels for items, one per slot and of the same length (155), handed to field_run together
    // with the array. Entry i names items[i], that is wire field 5 + i, so entry 0 labels field 5
    // and the last labels field 159. Inserting or moving a name shifts every later label onto a
    // different value.
    static constexpr std::array<const char*, 155> item_names{
        "financial_asset_held_for_trading",
        "cash_equivalent",
        "client_deposits",
        "bill_receivable",
        "dividend_receivable",
        "bill_accts_receivable",
        "interest_receivable",
        "bad_debt_reserve",
        "net_accts_receivable",
        "contract_assets",
        "prepayment",
        "financial_receivable",
        "financial_lease_receivable",
        "other_equity_investment",
        "other_illiquidy_financial_assets",
        "non_current_asset_due_one_year",
        "other_receivables_interest_dividend",
        "inventory",
        "consumable_biological_assets",
        "assets_hold_for_sale",
        "contract_work",
        "other_current_assets",
        "current_assets",
        "financial_asset_available_for_sale",
        "non_current_liability_due_one_year",
        "debt_investment",
        "other_debt_investment",
        "financial_asset_hold_to_maturity",
        "real_estate_investment",
        "long_term_receivables",
        "net_long_term_equity_investment",
        "accumulated_depreciation",
        "depreciation_reserve",
        "net_fixed_assets",
        "total_fixed_assets",
        "engineer_material",
        "construction_in_progress",
        "total_construction_in_progress",
        "fixed_asset_to_be_disposed",
        "capitalized_biological_assets",
        "oil_and_gas_assets",
        "intangible_assets",
        "seat_costs",
        "impairment_intangible_assets",
        "use_right_assets",
        "goodwill",
        "long_term_deferred_expenses",
        "deferred_income_tax_assets",
        "other_non_current_assets",
        "non_current_assets",
        "loan_account_receivables",
        "fund_providing",
        "reinsurance_reserve_receivable",
        "settlement_provision",
        "client_provision",
        "interbank_deposits",
        "precious_metals",
        "lend_capital",
        "derivative_financial_assets",
        "resale_financial_assets",
        "loans_advances_to_customers",
        "insurance_receivable",
        "subrogation_fee_receivable",
        "reinsurance_receivable",
        "unearned_reserve_receivable",
        "unclaimed_reserve_receivable",
        "life_reserve_receivable",
        "health_reserve_receivable",
        "insurer_mortgage_loan",
        "fixed_deposits",
        "refundable_deposits",
        "refundable_capital_deposits",
        "independent_account_assets",
        "other_assets",
        "other_accts_receivable",
        "total_assets",
        "mortgaged_loan",
        "short_term_loans",
        "financial_liabilities",
        "notes_payable",
        "accts_payable",
        "bill_accts_payable",
        "contract_liabilities",
        "advance_from_customers",
        "payroll_payable",
        "dividend_payable",
        "tax_payable",
        "interest_payable",
        "other_fees_payable",
        "other_payable",
        "other_payable_interest_dividend",
        "short_term_debt",
        "accrued_expense",
        "liabilities_hold_for_sale",
        "estimated_liabilities",
        "deferred_income",
        "long_term_liabilities_due_one_year",
        "other_current_liabilities",
        "current_liabilities",
        "long_term_loans",
        "bond_payable",
        "preference_shares",
        "perpetual_bond",
        "long_term_payable",
        "accrued_staff_costs",
        "grants_received",
        "housing_revolving_funds",
        "deferred_income_tax_liabilities",
        "lease_liabilities",
        "financial_lease_payable",
        "other_non_current_liabilities",
        "non_current_liabilities",
        "borrowings_from_central_banks",
        "deposits_of_interbank",
        "borrowings_capital",
        "derivative_financial_liabilities",
        "buy_back_security_proceeds",
        "deposits",
        "proxy_security_proceeds",
        "sub_issue_security_proceeds",
        "security_deposits_received",
        "advance_insurance",
        "comission_payable",
        "reinsurance_payable",
        "compensation_payable",
        "policy_dividend_payable",
        "deposits_from_interbank",
        "insurance_contract_reserve",
        "insurer_deposit_investment",
        "uncertained_premium_reserve",
        "unclaimed_indemnity_reserve",
        "life_insurance_reserve",
        "health_insurance_reserve",
        "independent_account_liabilities",
        "other_liabilities",
        "deferred_revenue",
        "total_liabilities",
        "paid_in_capital",
        "other_equity_instruments",
        "equity_preferred_stock",
        "perpetual_equity_debt",
        "capital_reserve",
        "surplus_reserve",
        "undistributed_profit",
        "treasury_stock",
        "equity_parent_company",
        "total_equity",
        "general_reserve",
        "trade_risk_allowances",
        "foreign_currency_converted_difference",
        "uncertained_impairment_losses",
        "other_reserves",
        "specific_reserve",
        "minority_interest",
        "total_equity_and_liabilities",
    };
    // Describes the whole wire layout as a constexpr tuple built from field and field_run. The
    // four scalar entries take numbers 1 to 4, and the run claims 5 through 5 + 155 - 1 = 159. Any
    // new field therefore needs a number above 159 so it does not collide with an item.
    static constexpr auto fields() {
        // Each entry pairs a field number and its text name with a pointer to the member that
        // receives it; the names here match the member names one for one.
        return std::tuple{field<1>("market", &FmtBsRecord::market), field<2>("code", &FmtBsRecord::code),
                          field<3>("quarter", &FmtBsRecord::quarter), field<4>("info_date", &FmtBsRecord::info_date),
                          field_run<5>(item_names, &FmtBsRecord::items)};
    }
};

// A cash-flow statement: 73 fields, 69 items.
struct FmtCfRecord {
    // Same layout as the balance sheet: text fields 1 to 3 are stored as they arrive and stay
    // empty when absent.
    std::string market;
    std::string code;
    std::string quarter;
    // Field 4, left at zero when the message omits it.
    std::int32_t info_date = 0;
    // Zero-filled, so items that are missing or that arrive under a wire type other than 5 read
    // 0.0f. Index i is wire field 5 + i, which puts items[68] at field 73.
    std::array<float, 69> items{};  // wire fields 5 to 73

    // Compile-time name of the cash-flow record type.
    static constexpr const char* py_name = "PyFMTCF";
    // One label per cash-flow item, 69 in all to match items. Entry i names wire field 5 + i, so
    // entry 22 labels field 27 and the last entry labels field 73.
    static constexpr std::array<const char*, 69> item_names{
        "cash_received_from_sales_of_goods",
        "refunds_of_taxes",
        "net_deposit_increase",
        "net_increase_from_central_bank",
        "net_increase_from_other_financial_institutions",
        "draw_back_canceled_loans",
        "cash_received_from_interests_and_commissions",
        "net_increase_from_disposing_financial_assets",
        "net_increase_from_repurchasing_business",
        "cash_received_from_original_insurance",
        "cash_received_from_reinsurance",
        "net_increase_from_insurer_deposit_investment",
        "net_increase_from_financial_institutions",
        "cash_received_from_proxy_security",
        "cash_received_from_sub_issue_security",
        "cash_from_other_operating_activities",
        "cash_from_operating_activities",
        "cash_paid_for_goods_and_services",
        "assets_depreciation_reserves",
        "exchange_rate_change_effect",
        "other_effecting_cash_equivalent_items",
        "cash_equivalent_increase",
        "begin_period_cash_equivalent",
        "end_period_cash_equivalent",
        "cash_paid_for_employee",
        "cash_paid_for_taxes",
        "net_increase_from_loans_and_advances",
        "net_increase_from_central_bank_and_banks",
        "net_increase_from_lending_capital",
        "cash_paid_for_comissions",
        "cash_paid_for_orignal_insurance",
        "cash_paid_for_reinsurance",
        "cash_paid_for_policy_dividends",
        "net_increase_from_trading_financial_assets",
        "net_increase_from_operating_buy_back",
        "cash_paid_for_other_operation_activities",
        "cash_paid_for_operation_activities",
        "cash_flow_from_operating_activities",
        "cash_received_from_disposal_of_investment",
        "cash_received_from_investment",
        "cash_received_from_disposal_of_asset",
        "cash_received_from_other_investment_activities",
        "cash_received_from_investment_activities",
        "cash_paid_for_asset",
        "cash_paid_to_acquire_investment",
        "cash_paid_for_other_investment_activities",
        "cash_paid_for_investment_activities",
        "cash_flow_from_investing_activities",
        "cash_received_from_investors",
        "cash_received_from_minority_invest_subsidiaries",
        "cash_received_from_issuing_security",
        "cash_received_from_financial_institution_borrows",
        "cash_received_from_issuing_equity_instruments",
        "cash_received_from_other_financing_activities",
        "cash_received_from_financing_activities",
        "cash_paid_for_debt",
        "cash_paid_for_dividend_and_interest",
        "dividends_paid_to_minority_by_subsidiaries",
        "cash_paid_for_other_financing_activities",
        "cash_paid_to_financing_activities",
        "cash_flow_from_financing_activities",
        "net_cash_deal_from_sub",
        "net_cash_payment_from_sub",
        "net_increase_in_pledge_loans",
        "net_increase_from_investing_buy_back",
        "net_inc_cash_and_equivalents",
        "fixed_asset_depreciation",
        "deferred_expense_amortization",
        "intangible_asset_amortization",
    };
    // Same wire description as the balance sheet with a shorter run: 5 + 69 - 1 = 73 is the last
    // field the items take, so a new field must use 74 or above.
    static constexpr auto fields() {
        // Scalar entries 1 to 4 keep the numbers and names used by the other two records, so the
        // three types share one header layout and differ only in the length of the run.
        return std::tuple{field<1>("market", &FmtCfRecord::market), field<2>("code", &FmtCfRecord::code),
                          field<3>("quarter", &FmtCfRecord::quarter), field<4>("info_date", &FmtCfRecord::info_date),
                          field_run<5>(item_names, &FmtCfRecord::items)};
    }
};

// An income statement: 92 fields, 88 items.
struct FmtInsRecord {
    // Text fields 1 to 3, stored as received and left empty when absent.
    std::string market;
    std::string code;
    std::string quarter;
    // Field 4, held as an int32 and left at zero when missing.
    std::int32_t info_date = 0;
    // Zero-filled like the other records' items, so a missing or wrongly typed item reads 0.0f.
    // Index i is wire field 5 + i, so items[87] is field 92.
    std::array<float, 88> items{};  // wire fields 5 to 92

    // Compile-time name of the income-statement record type.
    static constexpr const char* py_name = "PyFMTINS";
    // 88 labels aligned with items; entry i names wire field 5 + i, so the first entry labels
    // field 5 and the final entry labels field 92. The count in the std::array type must equal the
    // number of strings listed: a longer list will not compile, and a shorter one leaves the
    // trailing slots as null pointers.
    static constexpr std::array<const char*, 88> item_names{
        "revenue",
        "operating_revenue",
        "net_interest_income",
        "net_commission_income",
        "commission_income",
        "commission_expense",
        "net_proxy_security_income",
        "sub_issue_security_income",
        "net_trust_income",
        "earned_premiums",
        "premiums_income",
        "reinsurance_income",
        "reinsurance",
        "unearned_premium_reserve",
        "total_expense",
        "operating_expense",
        "refunded_premiums",
        "compensation_expense",
        "amortization_expense",
        "premium_reserve",
        "amortization_premium_reserve",
        "policy_dividend_payout",
        "reinsurance_cost",
        "other_operating_revenue",
        "other_operating_cost",
        "rnd",
        "other_net_income",
        "net_open_hedge_income",
        "other_revenue",
        "credit_asset_impairment",
        "amortization_reinsurance_cost",
        "insurance_commission_expense",
        "disposal_income_on_asset",
        "cost_of_goods_sold",
        "sales_tax",
        "gross_profit",
        "selling_expense",
        "ga_expense",
        "financing_expense",
        "financing_interest_income",
        "financing_interest_expense",
        "exchange_gains_or_losses",
        "profit_from_operation",
        "invest_income_associates",
        "fair_value_change_income",
        "investment_income",
        "asset_impairment",
        "interest_income",
        "interest_expense",
        "non_operating_revenue",
        "non_operating_expense",
        "disposal_loss_on_asset",
        "other_effecting_total_profits_items",
        "profit_before_tax",
        "income_tax",
        "unrealised_investment_loss",
        "other_effecting_net_profits_items",
        "net_profit",
        "non_recurring_pnl",
        "net_profit_deduct_non_recurring_pnl",
        "classified_by_continuity_operation",
        "continuous_operation_net_profit",
        "discontinued_operation_net_profit",
        "classified_by_ownership",
        "net_profit_parent_company",
        "minority_profit",
        "other_income",
        "other_income_unclassified_income_statement",
        "remearsured_other_income",
        "other_income_equity_unclassified_income_statement",
        "other_equity_instruments_change",
        "corporate_credit_risk_change",
        "other_income_classified_income_statement",
        "other_income_equity_classified_income_statement",
        "financial_asset_available_for_sale_change",
        "financial_asset_hold_to_maturity_change",
        "cash_flow_hedging_effective_portion",
        "foreign_currency_statement_converted_difference",
        "others",
        "other_debt_investment_change",
        "assets_reclassified_other_income",
        "other_debt_investment_reserve",
        "other_income_minority",
        "total_income",
        "total_income_parent_company",
        "total_income_minority",
        "basic_earnings_per_share",
        "fully_diluted_earnings_per_share",
    };
    // Wire description for the income statement; the run ends at 5 + 88 - 1 = 92, so 93 is the
    // lowest free number for an added field.
    static constexpr auto fields() {
        // Entries follow field-number order: 1 to 4, then the run at 5, the same as in the other
        // two statements.
        return std::tuple{field<1>("market", &FmtInsRecord::market), field<2>("code", &FmtInsRecord::code),
                          field<3>("quarter", &FmtInsRecord::quarter), field<4>("info_date", &FmtInsRecord::info_date),
                          field_run<5>(item_names, &FmtInsRecord::items)};
    }
};

// --- Replies ----------------------------------------------------------------------------

struct FmtBsReply {
    // Every record in the reply arrives under field 1, one nested balance-sheet message per
    // element. A default-constructed reply starts with this vector empty, so a reply that carries
    // no field 1 yields no records.
    std::vector<FmtBsRecord> records;
    // Built with wire::field and no text name, unlike the records' entries. The member pointer's
    // vector element type fixes FmtBsRecord as the layout of each nested message.
    static constexpr auto fields() { return std::tuple{wire::field<1>(&FmtBsReply::records)}; }
};

// Reply for cash-flow statements, shaped like FmtBsReply.
struct FmtCfReply {
    // Repeated field 1, each element a nested FmtCfRecord; it stays empty when the reply carries
    // none.
    std::vector<FmtCfRecord> records;
    // Declares field 1 alone, so the reply has no member for any other field number.
    static constexpr auto fields() { return std::tuple{wire::field<1>(&FmtCfReply::records)}; }
};

// Reply for income statements, the third of three identically shaped replies.
struct FmtInsReply {
    // Repeated field 1, one FmtInsRecord per nested message; it stays empty if none arrive.
    std::vector<FmtInsRecord> records;
    // Same single-entry description as the other two replies; the vector's element type selects
    // FmtInsRecord as the layout of each nested message.
    static constexpr auto fields() { return std::tuple{wire::field<1>(&FmtInsReply::records)}; }
};

}  // namespace tavrix::records
