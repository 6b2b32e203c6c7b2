"""Simulated trading: the user's accounts, one account's equity and positions, then an
order placed, looked up, listed and cancelled.

Run it where the TVX terminal is up (or against the test terminal: bash scripts/run-main.sh orders).
"""
import sys

import tavrix_native as tn

ORDER_BOOK_ID = "SSE.600000"
PRICE, VOLUME = 6.55, 100
# Codes the terminal defines (docs/guide.md lists their ranges; their meanings are the
# terminal's). A code out of its range is not sent at all. The sample terminal reads an
# order_act of 0 as a buy.
ORDER_ACT, ORDER_CTG, OFFSET_FLAG = 0, 0, 0
# get_account_order with a status outside 0-4 sends no filter (the sample terminal then
# lists the orders of every status).
ANY_STATUS = -1


def main() -> int:
    try:
        accounts = tn.get_all_account()
        if not accounts:
            print("the terminal has no simulated account")
            return 1
        account = accounts[0]
        equity = tn.get_account_equity(account.id)
        positions = tn.get_account_position(account.id)

        print(f"{len(accounts)} account(s); using {account.id} {account.name} (created {account.created_time})")
        print(f"  equity {equity.dynamic_equity:,.2f}  cash {equity.valid_cash:,.2f}  "
              f"margin {equity.total_margin_frozen:,.2f}  profit {equity.total_profit:+,.2f}")
        print("positions:")
        for p in positions:
            print(f"  {p.market}.{p.code}  {p.position:g} held  cost {p.position_cost:,.2f}  "
                  f"settlement {p.settlement_price:g}  profit {p.position_profit:+,.2f}")

        order_id = tn.insert_order(account.id, ORDER_BOOK_ID, PRICE, VOLUME, ORDER_ACT, ORDER_CTG, OFFSET_FLAG)
        # The terminal may answer with no order at all: get_order_by_id then gives None.
        order = tn.get_order_by_id(account.id, order_id)
        if order is None:
            print(f"order {order_id} placed, but the terminal does not find it")
            return 1
        print(f"order {order_id} placed: {order.market}.{order.code} {order.volume} at {order.price:g}, "
              f"status {order.order_status}, created {order.create_time}")
        listed = tn.get_account_order(account.id, ANY_STATUS)
        print(f"the account lists {len(listed)} order(s): {[o.atm_order_id for o in listed]}")

        tn.cancel_order(account.id, order_id)
        cancelled = tn.get_order_by_id(account.id, order_id)
    except ValueError as failure:
        # The terminal's own refusals and a missing link come as ValueError.
        print(f"the terminal refused: {failure}")
        return 1
    if cancelled is None:
        print(f"order {order_id} cancelled: the terminal no longer lists it")
    else:
        print(f"order {order_id} cancelled: status now {cancelled.order_status}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
