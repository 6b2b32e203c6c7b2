"""What importing the module gives: the whole `__all__` in its order, what each name is (a
record class, a function with its text signature, the log submodule), and no attribute
beyond them. A name added, dropped, moved or given other parameters shows here first;
change the snapshot only together with the change it records."""
import types

import tavrix_native

CLASS, MODULE = "class", "module"

# Name, then CLASS, MODULE or the function's text signature.
ALL = [
    ("PySubscribeTopicInfo", CLASS),
    ("PyPublishInfo", CLASS),
    ("PyStockInfo", CLASS),
    ("get_stock_info", "(order_book_ids)"),
    ("PyFutureInfo", CLASS),
    ("get_future_info", "(order_book_ids)"),
    ("PyMinOrDayData", CLASS),
    ("get_kdata", "(order_book_ids, frequency, fre_num, begin_date, end_date, fq, filled_up, filled_up_zero)"),
    ("PyTickData", CLASS),
    ("get_tick", "(order_book_id, date, datetime, fq)"),
    ("PyIndexCodeInfo", CLASS),
    ("get_code_list", "(block, date)"),
    ("get_trading_days", "(market, begin_date, end_date)"),
    ("PyTradingTime", CLASS),
    ("get_trading_time", "(order_book_ids, frequency, fre_num, begin_date, end_date)"),
    ("PyMainContractInfo", CLASS),
    ("get_main_contract", "(order_book_id, begin_date, end_date)"),
    ("get_future_real_code_by_main_contract", "(order_book_id)"),
    ("PyFactorData", CLASS),
    ("get_factor", "(factor_name, order_book_ids, begin_date, end_date)"),
    ("get_local_factor", "(factor_name, order_book_ids, begin_date, end_date)"),
    ("PyTargetInfo", CLASS),
    ("get_target_info", "(order_book_ids)"),
    ("PyHistoryInstrumentData", CLASS),
    ("get_history_instrument", "(order_book_ids, frequency, fre_num, begin_date, end_date)"),
    ("real_trade_subscribe", "(task_id, order_book_ids, data_type)"),
    ("get_cur_rt_tick_data", "(order_book_id)"),
    ("PyMarginRateField", CLASS),
    ("PyCommissionRateField", CLASS),
    ("PyMarginAndCommissionRate", CLASS),
    ("get_margin_and_commission", "(order_book_ids)"),
    ("get_future_contracts", "(date, market_str, varieties)"),
    ("PyFMTBS", CLASS),
    ("bs_pit", "(order_book_ids, start_quarter, end_quarter, publish_date)"),
    ("PyFMTCF", CLASS),
    ("cf_pit", "(order_book_ids, start_quarter, end_quarter, publish_date)"),
    ("PyFMTINS", CLASS),
    ("ins_pit", "(order_book_ids, start_quarter, end_quarter, publish_date)"),
    ("get_strategy_id", "(name)"),
    ("get_factor_id", "(name)"),
    ("save_custom_value", "(factor_id, date_list, py_factor_value_list)"),
    ("output_log", "(task_id, log)"),
    ("set_task_id", "(task_id)"),
    ("create_strategy_task", "(strategy_id, name, frequency, frequency_num, begin_date, end_date)"),
    ("create_realtrade_task", "(strategy_id, name, frequency, frequency_num, begin_date, targets, account_ids)"),
    ("create_factor_task", "(factor_id, name)"),
    ("PyOrder", CLASS),
    ("PyTargetUpdownInfo", CLASS),
    ("PyTradeCashFlow", CLASS),
    ("PyAccountInfo", CLASS),
    ("analysis_order", "(task_id, py_account, py_order_list, py_trade_list, py_target_updown_list, "
                       "py_trade_cash_flow_list)"),
    ("PyFactorTaskParams", CLASS),
    ("PyMarketCode", CLASS),
    ("PyFactorValue", CLASS),
    ("analysis_factor", "(task_id, py_params, date_list, py_factor_value_list)"),
    ("PyPRStrategyInfo", CLASS),
    ("PyPRStrategyDetails", CLASS),
    ("PyPRBasicInfo", CLASS),
    ("PyPRTrendLine", CLASS),
    ("PyPRTrendLineList", CLASS),
    ("PyPRTrend", CLASS),
    ("PyPRHoldInfo", CLASS),
    ("PyPRHoldList", CLASS),
    ("PyPRTradeInfo", CLASS),
    ("PyPRTradeList", CLASS),
    ("PyPRTrade", CLASS),
    ("PyPRContinue", CLASS),
    ("PyPRTotalTrade", CLASS),
    ("PyPRTradeAna", CLASS),
    ("PyPRMonth", CLASS),
    ("PyPRPeriod", CLASS),
    ("PyPRSummary", CLASS),
    ("PyPRRatio", CLASS),
    ("PyPRTime", CLASS),
    ("PyPRStrategyAna", CLASS),
    ("PyPRScore", CLASS),
    ("PyOrderPerformanceReport", CLASS),
    ("PyFactorCombinPerformance", CLASS),
    ("PyFactorFactorPerformance", CLASS),
    ("PyGroupedTeamYield", CLASS),
    ("PyGroupedTurnOverRate", CLASS),
    ("PyFactorValueList", CLASS),
    ("PyFactorValueByIndustryUnit", CLASS),
    ("PyFactorValueByIndustry", CLASS),
    ("PyFactorCorrSignUnit", CLASS),
    ("PyFactorCorrSignValue", CLASS),
    ("PyFactorICIRByIndustry", CLASS),
    ("PyFactorICRecession", CLASS),
    ("PyFactorPerformance", CLASS),
    ("PyPerformanceBaseInfo", CLASS),
    ("get_performance", "(task_id)"),
    ("get_tab_strategy_id", "()"),
    ("get_tab_factor_id", "()"),
    ("subscribe_topic", "(topic, tag)"),
    ("unsubscribe_topic", "(topic, tag)"),
    ("get_mink_data", "()"),
    ("get_dayk_data", "()"),
    ("get_equity_list", "()"),
    ("get_order_change_list", "()"),
    ("get_signal", "()"),
    ("get_all_account", "()"),
    ("get_account_equity", "(account_id)"),
    ("get_account_position", "(account_id)"),
    ("insert_order", "(account_id, order_book_id, price, volume, order_act, order_ctg, offset_flag)"),
    ("cancel_order", "(account_id, order_id)"),
    ("get_order_by_id", "(account_id, order_id)"),
    ("get_account_order", "(account_id, order_status)"),
    ("PyAccount", CLASS),
    ("PyAccountEquityInfo", CLASS),
    ("PyPosition", CLASS),
    ("is_future_combine", "(order_book_id)"),
    ("is_future", "(order_book_id)"),
    ("is_stock", "(order_book_id)"),
    ("is_future_by_market", "(market)"),
    ("is_stock_by_market", "(market)"),
    ("log", MODULE),
]
LOG_ALL = [("level", "()"), ("output", "(log_content)")]

# The attributes every module of this kind carries beside the names it lists.
EXTENSION_DUNDERS = {"__all__", "__doc__", "__file__", "__loader__", "__name__", "__package__", "__spec__"}
SUBMODULE_DUNDERS = EXTENSION_DUNDERS - {"__file__"}


def kind_of(obj):
    if isinstance(obj, type):
        return CLASS
    if isinstance(obj, types.ModuleType):
        return MODULE
    assert isinstance(obj, types.BuiltinFunctionType), obj
    return obj.__text_signature__


def snapshot(module):
    assert type(module.__all__) is list
    return [(name, kind_of(getattr(module, name))) for name in module.__all__]


def test_all_and_what_each_name_is():
    assert tavrix_native.__name__ == "tavrix_native"
    assert snapshot(tavrix_native) == ALL
    assert snapshot(tavrix_native.log) == LOG_ALL


def test_no_attribute_beyond_all():
    assert set(dir(tavrix_native)) == {name for name, _ in ALL} | EXTENSION_DUNDERS
    assert set(dir(tavrix_native.log)) == {name for name, _ in LOG_ALL} | SUBMODULE_DUNDERS
