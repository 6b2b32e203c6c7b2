"""Financial statements: balance sheets and income statements of two stocks over four
quarters, as published by a given day, printed as a short table in 亿元 (10^8 yuan).

The statement items are single-precision figures (about seven significant digits), as the
terminal sends them; the market and quarter come back as the terminal's texts.

Run it where the TVX terminal is up (or against the test terminal: bash scripts/run-main.sh statements).
"""
import sys

import tavrix_native as tn

STOCKS = ["SZSE.000001", "SSE.600000"]
# Quarters as year "q" quarter; the publication day as "yyyy-MM-dd": only statements
# published by then are given.
START_QUARTER, END_QUARTER, PUBLISHED_BY = "2023q1", "2023q4", "2024-03-31"
YI = 1e8


def main() -> int:
    try:
        sheets = tn.bs_pit(STOCKS, START_QUARTER, END_QUARTER, PUBLISHED_BY)
        incomes = tn.ins_pit(STOCKS, START_QUARTER, END_QUARTER, PUBLISHED_BY)
    except ValueError as failure:
        print(f"the terminal refused: {failure}")
        return 1
    except BaseException as failure:
        # A publication day that is not "yyyy-MM-dd" raises the module's InternalFault, a
        # BaseException that is not one of the module's attributes: tell it by its name.
        if type(failure).__name__ != "InternalFault":
            raise
        print(f"a malformed argument: {failure}")
        return 2

    income_of = {(i.market, i.code, i.quarter): i for i in incomes}
    print(f"statements from {START_QUARTER} to {END_QUARTER} published by {PUBLISHED_BY} (亿元):")
    print(f"  {'stock':<12} {'quarter':<8} {'published':<9} {'assets':>10} {'liabilities':>12} {'equity':>9}"
          f" {'revenue':>8} {'net profit':>11}")
    for s in sheets:
        income = income_of.get((s.market, s.code, s.quarter))
        revenue = f"{income.revenue / YI:>8.2f}" if income else f"{'-':>8}"
        profit = f"{income.net_profit / YI:>11.2f}" if income else f"{'-':>11}"
        print(f"  {s.market + '.' + s.code:<12} {s.quarter:<8} {s.info_date:<9} {s.total_assets / YI:>10.2f}"
              f" {s.total_liabilities / YI:>12.2f} {s.total_equity / YI:>9.2f} {revenue} {profit}")
    print(f"{len(sheets)} balance sheets and {len(incomes)} income statements of {len(STOCKS)} stocks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
