"""Every record class against the test terminal's .proto: the attributes a record shows are
the fields of the message that fills it, less those the record drops and plus those it
builds, so a field lost from a record's declaration (or a new one in a message) is named.

The .proto files are written apart from the module on purpose: they are the independent
list of what the wire carries."""
import pytest

import tavrix_native as tn
from terminal import protos

pb = protos.market_pb2
st = protos.load("statements")
tpb = protos.task_pb2
apb = protos.accounts_pb2
rpb = protos.load("reports")

# class, its message, the message fields the record does not show, attributes built from others
TABLES = [
    (tn.PyMarketCode, pb.MarketCodeMessage, set(), set()),
    (tn.PyMarginRateField, pb.MarginRateMessage, {"market", "text_2", "text_3", "text_4", "text_5", "enum_6", "int_11"},
     set()),
    (tn.PyCommissionRateField, pb.CommissionRateMessage, {"market", "text_2", "text_3", "text_4", "text_5"}, set()),
    (tn.PyMarginAndCommissionRate, pb.MarginAndCommissionRateMessage, {"market_code"}, {"market", "code"}),
    (tn.PyFactorData, pb.FactorQueryReply, set(), set()),
    (tn.PyMinOrDayData, pb.MinOrDayDataMessage, {"settlement"}, set()),
    (tn.PyHistoryInstrumentData, pb.HistoryInstrumentDataMessage, set(), set()),
    (tn.PyTickData, pb.TickDataMessage, {"number_21"}, set()),
    (tn.PyStockInfo, pb.StockInfoMessage, set(), set()),
    (tn.PyFutureInfo, pb.FutureInfoMessage, set(), set()),
    (tn.PyIndexCodeInfo, pb.IndexCodeInfoMessage, set(), set()),
    (tn.PyTradingTime, pb.TradingTimeMessage, set(), set()),
    (tn.PyMainContractInfo, pb.MainContractMessage, {"market", "text_2", "code", "text_4", "number_6", "text_7"},
     {"order_book_id"}),
    (tn.PyTargetInfo, pb.TargetInfoMessage, set(), set()),
    (tn.PyFMTBS, st.FmtBsRecord, set(), set()),
    (tn.PyFMTCF, st.FmtCfRecord, set(), set()),
    (tn.PyFMTINS, st.FmtInsRecord, set(), set()),
    (tn.PyAccountInfo, tpb.AccountInfoMessage, set(), set()),
    (tn.PyTradeCashFlow, tpb.TradeCashFlowMessage, set(), set()),
    (tn.PyTargetUpdownInfo, tpb.TargetUpdownInfoMessage, set(), set()),
    (tn.PyFactorTaskParams, tpb.AnalysisFactorTaskParamsMessage, {"text_1", "number_2", "text_3", "text_5", "text_7"},
     {"block", "target_date", "factor_name", "analysis_cycle"}),
    (tn.PyFactorValue, tpb.AnalysisFactorValueMessage, set(), set()),
    (tn.PyPerformanceBaseInfo, tpb.TaskStatusEntryMessage, {"status_text"}, set()),
    (tn.PyAccount, apb.AccountMessage, set(), set()),
    (tn.PyAccountEquityInfo, apb.AccountEquityMessage, set(), set()),
    (tn.PyPosition, apb.PositionMessage, set(), set()),
    (tn.PyOrder, apb.AccountOrderMessage,
     {"extra_id_6", "extra_id_8", "extra_text_9", "extra_kind_10", "extra_kind_14", "extra_int_25", "extra_kind_27",
      "extra_flag_30"}, {"name"}),
    (tn.PyFactorTaskParams, rpb.FactorTaskParamsMessage, set(), set()),
    (tn.PyPRStrategyInfo, rpb.PRStrategyInfoMessage, set(), set()),
    (tn.PyPRStrategyDetails, rpb.PRStrategyDetailsMessage, set(), set()),
    (tn.PyPRBasicInfo, rpb.PRBasicInfoMessage, set(), set()),
    (tn.PyPRTrendLine, rpb.PRTrendLineMessage, set(), set()),
    (tn.PyPRTrendLineList, rpb.PRTrendLineListMessage, set(), set()),
    (tn.PyPRTrend, rpb.PRTrendMessage, set(), set()),
    (tn.PyPRHoldInfo, rpb.PRHoldInfoMessage, set(), set()),
    (tn.PyPRHoldList, rpb.PRHoldListMessage, set(), set()),
    (tn.PyPRTradeInfo, rpb.PRTradeInfoMessage, set(), set()),
    (tn.PyPRTradeList, rpb.PRTradeListMessage, set(), set()),
    (tn.PyPRTrade, rpb.PRTradeMessage, set(), set()),
    (tn.PyPRContinue, rpb.PRContinueMessage, set(), set()),
    (tn.PyPRTotalTrade, rpb.PRTotalTradeMessage, set(), set()),
    (tn.PyPRTradeAna, rpb.PRTradeAnaMessage, set(), set()),
    (tn.PyPRMonth, rpb.PRMonthMessage, set(), set()),
    (tn.PyPRPeriod, rpb.PRPeriodMessage, set(), set()),
    (tn.PyPRSummary, rpb.PRSummaryMessage, set(), set()),
    (tn.PyPRRatio, rpb.PRRatioMessage, set(), set()),
    (tn.PyPRTime, rpb.PRTimeMessage, set(), set()),
    (tn.PyPRStrategyAna, rpb.PRStrategyAnaMessage, set(), set()),
    (tn.PyPRScore, rpb.PRScoreMessage, set(), set()),
    (tn.PyFactorCombinPerformance, rpb.FactorCombinPerformanceMessage, set(), set()),
    (tn.PyFactorFactorPerformance, rpb.FactorFactorPerformanceMessage, set(), set()),
    (tn.PyGroupedTeamYield, rpb.GroupedTeamYieldMessage, set(), set()),
    (tn.PyGroupedTurnOverRate, rpb.GroupedTurnOverRateMessage, set(), set()),
    (tn.PyFactorValueList, rpb.FactorValueListMessage, set(), set()),
    (tn.PyFactorValueByIndustryUnit, rpb.FactorValueByIndustryUnitMessage, set(), set()),
    (tn.PyFactorValueByIndustry, rpb.FactorValueByIndustryMessage, set(), set()),
    (tn.PyFactorCorrSignUnit, rpb.FactorCorrSignUnitMessage, set(), set()),
    (tn.PyFactorCorrSignValue, rpb.FactorCorrSignValueMessage, set(), set()),
    (tn.PyFactorICIRByIndustry, rpb.FactorICIRByIndustryMessage, set(), set()),
    (tn.PyFactorICRecession, rpb.FactorICRecessionMessage, set(), set()),
    (tn.PyOrderPerformanceReport, rpb.OrderPerformanceReportReply, set(), set()),
    (tn.PyFactorPerformance, rpb.FactorPerformanceReportReply, set(), set()),
]

# Records whose attributes are their message's fields one for one: the same names in the
# same order, so field n is attribute n.
IN_FIELD_ORDER = [(tn.PyFMTBS, st.FmtBsRecord), (tn.PyFMTCF, st.FmtCfRecord), (tn.PyFMTINS, st.FmtInsRecord)]


def attributes(cls):
    return {"type" if key == "r#type" else key for key in cls().to_dict()}


@pytest.mark.parametrize("cls,message,dropped,built", TABLES, ids=[t[0].__name__ for t in TABLES])
def test_record_shows_the_fields_of_its_message(cls, message, dropped, built):
    wire = {f.name for f in message.DESCRIPTOR.fields}
    assert dropped <= wire, f"not fields of {message.__name__}: {sorted(dropped - wire)}"
    expected = (wire - dropped) | built
    shown = attributes(cls)
    assert not expected - shown, f"{cls.__name__} lost {sorted(expected - shown)}"
    assert not shown - expected, f"{cls.__name__} shows {sorted(shown - expected)}, which {message.__name__} lacks"


@pytest.mark.parametrize("cls,message", IN_FIELD_ORDER, ids=[t[0].__name__ for t in IN_FIELD_ORDER])
def test_record_keys_follow_the_field_numbers(cls, message):
    fields = sorted(message.DESCRIPTOR.fields, key=lambda f: f.number)
    assert [f.number for f in fields] == list(range(1, len(fields) + 1))
    assert list(cls().to_dict()) == [f.name for f in fields]
