"""Record classes: construction, attributes and their conversions, to_dict, str, copies,
borrow checks, the class objects and the entry guard.

The module's own classes are checked directly; the field kinds they do not use (and the
guard's rarer paths) through the test-only extension tavrix_record_probe, built on the same
binding sources."""
import copy
import gc
import importlib
import math
import pickle
import sys
import weakref

import pytest

import tavrix_native as tn
import tavrix_record_probe as probe

MODULE_CLASSES = [
    tn.PySubscribeTopicInfo,
    tn.PyMarketCode,
    tn.PyMarginRateField,
    tn.PyCommissionRateField,
    tn.PyMarginAndCommissionRate,
    tn.PyFMTBS,
    tn.PyFMTCF,
    tn.PyFMTINS,
]
RECORD_CLASSES = [c for c in MODULE_CLASSES if c is not tn.PySubscribeTopicInfo]

MARGIN_FIELDS = ["long_ratio_by_money", "long_ratio_by_volume", "short_ratio_by_money", "short_ratio_by_volume"]
COMMISSION_FIELDS = [
    "open_ratio_by_money",
    "open_ratio_by_volume",
    "close_ratio_by_money",
    "close_ratio_by_volume",
    "close_today_ratio_by_money",
    "close_today_ratio_by_volume",
]
ZERO_MARGIN = "PyMarginRateField { " + ", ".join(f"{n}: 0.0" for n in MARGIN_FIELDS) + " }"
ZERO_COMMISSION = "PyCommissionRateField { " + ", ".join(f"{n}: 0.0" for n in COMMISSION_FIELDS) + " }"


def plain(value):
    """A value with record objects replaced by their dicts, for comparing attribute values."""
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value.to_dict() if hasattr(value, "to_dict") else value


def setter_error(obj, name, value):
    """Sets obj.name = value, expecting a failure; returns the exception."""
    with pytest.raises(BaseException) as info:
        setattr(obj, name, value)
    return info.value


# ---------------------------------------------------------------------------------------------
# Construction and class objects


@pytest.mark.parametrize("cls", MODULE_CLASSES + [probe.PyKindSample], ids=lambda c: c.__name__)
def test_constructor_refuses_arguments(cls):
    name = cls.__name__
    cases = [
        ((1,), {}, f"{name}.__new__() takes 0 positional arguments but 1 was given"),
        ((1, 2), {}, f"{name}.__new__() takes 0 positional arguments but 2 were given"),
        ((1,), {"code": 1}, f"{name}.__new__() takes 0 positional arguments but 1 was given"),
        ((), {"code": 1}, f"{name}.__new__() got an unexpected keyword argument 'code'"),
        ((), {"zeta": 1, "alpha": 2}, f"{name}.__new__() got an unexpected keyword argument 'zeta'"),
    ]
    for args, kwargs, text in cases:
        with pytest.raises(TypeError) as info:
            cls(*args, **kwargs)
        assert str(info.value) == text


@pytest.mark.parametrize("cls", MODULE_CLASSES + [tn.PyPublishInfo, probe.PyKindSample], ids=lambda c: c.__name__)
def test_class_object(cls):
    name = cls.__name__
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    assert getattr(tn, name, cls) is cls
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    if cls is not tn.PyPublishInfo:
        assert cls.__text_signature__ == "()"
        obj = cls()
        assert not gc.is_tracked(obj)
        assert not hasattr(obj, "__dict__")
        with pytest.raises(TypeError):
            weakref.ref(obj)
        with pytest.raises(AttributeError):
            obj.not_a_field = 1
        # repr, equality and hashing stay those of a plain object, and nothing copies or
        # pickles one: a record cannot go to another process, its to_dict() can.
        assert repr(obj).startswith(f"<builtins.{name} object at ")
        assert obj != cls() and hash(obj) == hash(obj)
        for copier in (pickle.dumps, copy.copy, copy.deepcopy):
            with pytest.raises(TypeError, match=f"^cannot pickle 'builtins.{name}' object$"):
                copier(obj)
        if hasattr(obj, "to_dict"):
            assert pickle.loads(pickle.dumps(obj.to_dict())) == obj.to_dict()


def test_to_dict_method_signature():
    for cls in RECORD_CLASSES:
        assert cls.to_dict.__text_signature__ == "($self)"
        with pytest.raises(TypeError) as info:
            cls().to_dict(1)
        assert str(info.value) == f"{cls.__name__}.to_dict() takes no arguments (1 given)"


def test_publish_info_cannot_be_created():
    with pytest.raises(TypeError) as info:
        tn.PyPublishInfo()
    assert str(info.value) == "cannot create 'builtins.PyPublishInfo' instances"
    assert not tn.PyPublishInfo.__doc__
    assert not hasattr(tn.PyPublishInfo, "to_dict")
    assert [n for n in vars(tn.PyPublishInfo) if not n.startswith("__")] == []


def test_subscribe_topic_info_has_no_to_dict_or_str():
    obj = tn.PySubscribeTopicInfo()
    assert not hasattr(obj, "to_dict")
    assert str(obj) == repr(obj) and str(obj).startswith("<builtins.PySubscribeTopicInfo object at ")
    assert (obj.service_id, obj.conn_id, obj.topic, obj.tag) == (0, 0, "", [])
    attributes = [n for n in vars(tn.PySubscribeTopicInfo) if not n.startswith("__")]
    assert attributes == ["service_id", "conn_id", "topic", "tag"]


def test_attribute_order_is_declaration_order():
    assert [n for n in vars(tn.PyMarginAndCommissionRate) if not n.startswith("__")] == [
        "to_dict", "market", "code", "margin_rate", "commission_rate",
    ]


def test_class_refcount_unchanged_by_instances():
    for cls in [tn.PyMarketCode, tn.PyMarginRateField, tn.PySubscribeTopicInfo, probe.PyKindSample]:
        before = sys.getrefcount(cls)
        objs = [cls() for _ in range(1000)]
        assert sys.getrefcount(cls) == before + 1000
        del objs
        assert sys.getrefcount(cls) == before
    # Objects made on the C++ side (getters, create_record_object) hold and release it too.
    # A first round warms the interpreter's caches up; a leak shows in every later round.
    parent = tn.PyMarginAndCommissionRate()
    cases = [
        (tn.PyMarginRateField, lambda: parent.margin_rate),
        (probe.PyMarketCode, lambda: probe.make_sample().codes),
    ]
    for cls, make in cases:
        counts = []
        for _ in range(3):
            for _ in range(1000):
                make()
            counts.append(sys.getrefcount(cls))
        assert counts[1] == counts[2], counts


def test_internal_fault_is_not_a_module_attribute():
    assert not hasattr(tn, "InternalFault")
    assert "InternalFault" not in tn.__all__


def test_second_import_gives_the_same_module():
    first = sys.modules["tavrix_native"]
    try:
        del sys.modules["tavrix_native"]
        again = importlib.import_module("tavrix_native")
        assert again is first
    finally:
        sys.modules["tavrix_native"] = first


def test_module_items_order():
    assert tn.__all__[:2] == ["PySubscribeTopicInfo", "PyPublishInfo"]
    assert tn.__all__[-1] == "log"
    names = tn.__all__
    assert names.index("PyMarginRateField") < names.index("PyCommissionRateField") < names.index(
        "PyMarginAndCommissionRate") < names.index("PyMarketCode")


# ---------------------------------------------------------------------------------------------
# str and to_dict


def test_str_of_new_records():
    assert str(tn.PyMarketCode()) == 'market ="", code =""'
    assert str(tn.PyMarginRateField()) == ", ".join(f"{n} =0.0" for n in MARGIN_FIELDS)
    assert str(tn.PyCommissionRateField()) == ", ".join(f"{n} =0.0" for n in COMMISSION_FIELDS)
    assert str(tn.PyMarginAndCommissionRate()) == (
        f'market ="", code ="", margin_rate ={ZERO_MARGIN}, commission_rate ={ZERO_COMMISSION}'
    )


def test_str_of_kinds():
    s = probe.PyKindSample()
    assert str(s) == (
        'type ="", note =None, ratio =0.0, single =0.0, number =0, big =0, count =0, flag =false, '
        'ints =[], values =[], rows =[], names =[], code =PyMarketCode { market: "", code: "" }, codes =[]'
    )
    s.type = 'a\tb"\\'
    s.note = "x"
    s.ratio = 0.1 + 0.2
    s.single = 0.1
    s.number = -2147483648
    s.big = -(2**63)
    s.count = 4294967295
    s.flag = True
    s.ints = [930, 1130]
    s.values = [1.0, 2.5]
    s.rows = [[], [1.0]]
    s.names = ["基准"]
    s.code = probe.PyMarketCode()
    s.codes = [probe.PyMarketCode(), probe.PyMarketCode()]
    empty = 'PyMarketCode { market: "", code: "" }'
    assert str(s) == (
        'type ="a\\tb\\"\\\\", note =Some("x"), ratio =0.30000000000000004, single =0.1, '
        "number =-2147483648, big =-9223372036854775808, count =4294967295, flag =true, "
        'ints =[930, 1130], values =[1.0, 2.5], rows =[[], [1.0]], names =["基准"], '
        f"code ={empty}, codes =[{empty}, {empty}]"
    )
    assert str(s) == str(s)


@pytest.mark.parametrize(
    "value, shown",
    [
        (1.0, "1.0"),
        (1e16, "1e16"),
        (1e15, "1000000000000000.0"),
        (0.0001, "0.0001"),
        (0.00001, "1e-5"),
        (-0.0, "-0.0"),
        (math.nan, "NaN"),
        (-math.inf, "-inf"),
        (5e-324, "5e-324"),
    ],
)
def test_str_of_doubles(value, shown):
    r = tn.PyMarginRateField()
    r.short_ratio_by_volume = value
    assert str(r).endswith(f", short_ratio_by_volume ={shown}")


@pytest.mark.parametrize(
    "text, shown",
    [("a\nb", '"a\\nb"'), ('q"q', '"q\\"q"'), ("基准", '"基准"'), ("\u3000", '"\\u{3000}"'), ("it's", '"it\'s"')],
)
def test_str_of_texts(text, shown):
    r = tn.PyMarketCode()
    r.code = text
    assert str(r) == f'market ="", code ={shown}'


def test_str_of_nested_nests():
    d = probe.PyDeepSample()
    full = f'PyMarginAndCommissionRate {{ market: "", code: "", margin_rate: {ZERO_MARGIN}, commission_rate: {ZERO_COMMISSION} }}'
    assert str(d) == f"rate ={full}, rates =[]"
    d.rates = (probe.PyMarginAndCommissionRate(),)
    assert str(d) == f"rate ={full}, rates =[{full}]"


def test_to_dict():
    r = tn.PyMarginAndCommissionRate()
    r.market = "sse"
    m = tn.PyMarginRateField()
    m.long_ratio_by_money = 0.1
    r.margin_rate = m
    d = r.to_dict()
    assert list(d) == ["market", "code", "margin_rate", "commission_rate"]
    assert d["market"] == "sse" and d["code"] == ""
    assert d["margin_rate"] == dict(zip(MARGIN_FIELDS, [0.1, 0.0, 0.0, 0.0]))
    assert list(d["commission_rate"]) == COMMISSION_FIELDS
    assert type(d["margin_rate"]) is dict
    assert d["margin_rate"] == m.to_dict()
    # Each call gives a new dict, and changing it changes nothing in the record.
    d["margin_rate"]["long_ratio_by_money"] = 9.0
    d["market"] = "x"
    assert r.to_dict() == {**d, "market": "sse", "margin_rate": m.to_dict()}
    assert r.to_dict() is not r.to_dict()


def test_to_dict_of_kinds():
    s = probe.make_sample()
    d = s.to_dict()
    assert "type" not in d and d["r#type"] == "made"
    assert s.type == "made"
    assert list(d)[0] == "r#type" and list(d)[1:4] == ["note", "ratio", "single"]
    assert d["note"] == "n" and d["flag"] is False and d["code"] == {"market": "", "code": ""}
    assert d["codes"] == [{"market": "sse", "code": "600000"}, {"market": "szse", "code": "000001"}]
    assert all(type(c) is dict for c in d["codes"])
    assert str(s).startswith('type ="made", ')


# ---------------------------------------------------------------------------------------------
# Getters, setters and conversions

ARG = "argument 'value': "


@pytest.mark.parametrize(
    "make, name, value, expected",
    [
        (tn.PyMarketCode, "code", "600000", "600000"),
        (tn.PyMarketCode, "market", type("S", (str,), {})("sub"), "sub"),
        (tn.PyMarketCode, "market", "上海", "上海"),
        (tn.PyMarginRateField, "long_ratio_by_money", 3, 3.0),
        (tn.PyMarginRateField, "long_ratio_by_money", True, 1.0),
        (tn.PyMarginRateField, "long_ratio_by_money", type("F", (), {"__float__": lambda s: 2.5})(), 2.5),
        (tn.PyMarginRateField, "long_ratio_by_money", type("I", (), {"__index__": lambda s: 7})(), 7.0),
        (tn.PySubscribeTopicInfo, "service_id", 2**63 - 1, 2**63 - 1),
        (tn.PySubscribeTopicInfo, "conn_id", -(2**63), -(2**63)),
        (tn.PySubscribeTopicInfo, "conn_id", True, 1),
        (tn.PySubscribeTopicInfo, "conn_id", type("I", (), {"__index__": lambda s: 7})(), 7),
        (tn.PySubscribeTopicInfo, "tag", ("a", "b"), ["a", "b"]),
        (tn.PySubscribeTopicInfo, "tag", [], []),
        (probe.PyKindSample, "number", 2147483647, 2147483647),
        (probe.PyKindSample, "number", -2147483648, -2147483648),
        (probe.PyKindSample, "count", 4294967295, 4294967295),
        (probe.PyKindSample, "flag", True, True),
        (probe.PyKindSample, "flag", type("bool_", (), {"__module__": "numpy", "__bool__": lambda s: True})(), True),
        (probe.PyKindSample, "flag", type("bool", (), {"__module__": "numpy", "__bool__": lambda s: False})(), False),
        (probe.PyKindSample, "note", "ab", "ab"),
        (probe.PyKindSample, "note", None, None),
        (probe.PyKindSample, "single", 0.1, 0.10000000149011612),
        (probe.PyKindSample, "single", 1e39, math.inf),
        (probe.PyKindSample, "single", -1e39, -math.inf),
        (probe.PyKindSample, "single", 3.4028235e38, 3.4028234663852886e38),
        (probe.PyKindSample, "ints", range(3), [0, 1, 2]),
        (probe.PyKindSample, "values", (1, 2.5), [1.0, 2.5]),
        (probe.PyKindSample, "rows", [[1, 2], ()], [[1.0, 2.0], []]),
    ],
)
def test_setter_accepts(make, name, value, expected):
    obj = make()
    setattr(obj, name, value)
    got = getattr(obj, name)
    assert got == expected and type(got) is type(expected)


def _raise_type_error_from_value_error(self):
    raise TypeError("inner") from ValueError("root")


@pytest.mark.parametrize(
    "make, name, value, error, text",
    [
        (tn.PyMarketCode, "code", 5, TypeError, ARG + "'int' object cannot be cast as 'str'"),
        (tn.PyMarketCode, "code", None, TypeError, ARG + "'NoneType' object cannot be cast as 'str'"),
        (tn.PyMarketCode, "code", b"x", TypeError, ARG + "'bytes' object cannot be cast as 'str'"),
        (tn.PyMarketCode, "code", "\ud800", UnicodeEncodeError, None),
        (tn.PyMarginRateField, "long_ratio_by_money", "1.0", TypeError, ARG + "must be real number, not str"),
        (tn.PyMarginRateField, "long_ratio_by_money", 10**400, OverflowError, "int too large to convert to float"),
        (tn.PySubscribeTopicInfo, "service_id", 2**63, OverflowError, None),
        (tn.PySubscribeTopicInfo, "service_id", -(2**63) - 1, OverflowError, None),
        (tn.PySubscribeTopicInfo, "service_id", 1.5, TypeError,
         ARG + "'float' object cannot be interpreted as an integer"),
        (tn.PySubscribeTopicInfo, "service_id", "1", TypeError, ARG + "'str' object cannot be interpreted as an integer"),
        (tn.PySubscribeTopicInfo, "topic", 1, TypeError, ARG + "'int' object cannot be cast as 'str'"),
        (tn.PySubscribeTopicInfo, "tag", "ab", TypeError, ARG + "Can't extract `str` to `Vec`"),
        (tn.PySubscribeTopicInfo, "tag", {"a"}, TypeError, ARG + "'set' object cannot be cast as 'Sequence'"),
        (tn.PySubscribeTopicInfo, "tag", {"a": 1}, TypeError, ARG + "'dict' object cannot be cast as 'Sequence'"),
        (tn.PySubscribeTopicInfo, "tag", (x for x in "a"), TypeError,
         ARG + "'generator' object cannot be cast as 'Sequence'"),
        (tn.PySubscribeTopicInfo, "tag", ["a", 1], TypeError, ARG + "'int' object cannot be cast as 'str'"),
        (tn.PySubscribeTopicInfo, "tag", 5, TypeError, ARG + "'int' object cannot be cast as 'Sequence'"),
        (tn.PyMarginAndCommissionRate, "margin_rate", tn.PyCommissionRateField(), TypeError,
         ARG + "'PyCommissionRateField' object cannot be cast as 'PyMarginRateField'"),
        (tn.PyMarginAndCommissionRate, "commission_rate", {}, TypeError,
         ARG + "'dict' object cannot be cast as 'PyCommissionRateField'"),
        (probe.PyKindSample, "number", 2147483648, OverflowError, "Python int too large to convert to C long"),
        (probe.PyKindSample, "number", -2147483649, OverflowError, "Python int too large to convert to C long"),
        (probe.PyKindSample, "number", 1.5, TypeError, ARG + "'float' object cannot be interpreted as an integer"),
        (probe.PyKindSample, "count", 4294967296, OverflowError, "out of range integral type conversion attempted"),
        (probe.PyKindSample, "count", -1, OverflowError, "can't convert negative int to unsigned"),
        (probe.PyKindSample, "flag", 1, TypeError, ARG + "'int' object cannot be cast as 'bool'"),
        (probe.PyKindSample, "flag", 0, TypeError, ARG + "'int' object cannot be cast as 'bool'"),
        (probe.PyKindSample, "flag", None, TypeError, ARG + "'NoneType' object cannot be cast as 'bool'"),
        (probe.PyKindSample, "flag", type("bool_", (), {"__module__": "numpy"})(), TypeError,
         ARG + "object of type '<class 'numpy.bool_'>' does not define a '__bool__' conversion"),
        (probe.PyKindSample, "flag", type("bool_", (), {"__module__": "other"})(), TypeError,
         ARG + "'bool_' object cannot be cast as 'bool'"),
        (probe.PyKindSample, "note", 3, TypeError, ARG + "'int' object cannot be cast as 'str'"),
        (probe.PyKindSample, "single", "x", TypeError, ARG + "must be real number, not str"),
        (probe.PyKindSample, "ints", [1, 2**31], OverflowError, "Python int too large to convert to C long"),
        (probe.PyKindSample, "ints", [1, "2"], TypeError, ARG + "'str' object cannot be interpreted as an integer"),
        (probe.PyKindSample, "rows", [[1.0], "ab"], TypeError, ARG + "Can't extract `str` to `Vec`"),
        (probe.PyKindSample, "rows", [1.0], TypeError, ARG + "'float' object cannot be cast as 'Sequence'"),
        (probe.PyKindSample, "values", [1.0, None], TypeError, ARG + "must be real number, not NoneType"),
        (probe.PyKindSample, "codes", "ab", TypeError, ARG + "Can't extract `str` to `Vec`"),
        (probe.PyKindSample, "codes", [probe.PyMarketCode(), probe.PyKindSample()], TypeError,
         ARG + "'PyKindSample' object cannot be cast as 'PyMarketCode'"),
        (probe.PyKindSample, "codes", [tn.PyMarketCode()], TypeError,
         ARG + "'PyMarketCode' object cannot be cast as 'PyMarketCode'"),
        (probe.PyKindSample, "ratio", type("F", (), {"__float__": _raise_type_error_from_value_error})(),
         TypeError, ARG + "inner"),
    ],
)
def test_setter_refuses(make, name, value, error, text):
    obj = make()
    before = plain(getattr(obj, name))
    e = setter_error(obj, name, value)
    assert type(e) is error
    if text is not None:
        assert str(e) == text
    if error is not TypeError:
        assert not str(e).startswith("argument")
    assert plain(getattr(obj, name)) == before


def test_setter_error_takes_over_the_cause():
    s = probe.PyKindSample()
    e = setter_error(s, "ratio", type("F", (), {"__float__": _raise_type_error_from_value_error})())
    assert str(e) == ARG + "inner"
    assert type(e.__cause__) is ValueError and str(e.__cause__) == "root"
    e = setter_error(s, "ratio", "x")
    assert e.__cause__ is None


def test_type_name_that_cannot_be_read():
    class Meta(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                raise RuntimeError("no name")
            return super().__getattribute__(name)

    odd = Meta("Odd", (), {})()
    e = setter_error(tn.PyMarketCode(), "code", odd)
    assert str(e) == ARG + "'<failed to extract type name>' object cannot be cast as 'str'"


@pytest.mark.parametrize("cls", MODULE_CLASSES + [probe.PyKindSample], ids=lambda c: c.__name__)
def test_delete_attribute_is_refused(cls):
    obj = cls()
    for name in [n for n in vars(cls) if not n.startswith("__") and n != "to_dict"]:
        before = plain(getattr(obj, name))
        with pytest.raises(AttributeError) as info:
            delattr(obj, name)
        assert str(info.value) == "can't delete attribute"
        assert plain(getattr(obj, name)) == before


def test_new_records_read_as_defaults():
    s = probe.PyKindSample()
    assert s.to_dict() == {
        "r#type": "", "note": None, "ratio": 0.0, "single": 0.0, "number": 0, "big": 0, "count": 0,
        "flag": False, "ints": [], "values": [], "rows": [], "names": [],
        "code": {"market": "", "code": ""}, "codes": [],
    }
    r = tn.PyMarginAndCommissionRate()
    assert (r.market, r.code) == ("", "")
    assert r.margin_rate.to_dict() == dict.fromkeys(MARGIN_FIELDS, 0.0)
    assert r.commission_rate.to_dict() == dict.fromkeys(COMMISSION_FIELDS, 0.0)


# ---------------------------------------------------------------------------------------------
# Copies


def test_nested_getter_returns_a_copy():
    parent = tn.PyMarginAndCommissionRate()
    got = parent.margin_rate
    assert type(got) is tn.PyMarginRateField
    got.long_ratio_by_money = 0.5
    assert parent.margin_rate.long_ratio_by_money == 0.0
    assert parent.margin_rate is not parent.margin_rate


def test_nested_setter_stores_a_copy():
    parent, other = tn.PyMarginAndCommissionRate(), tn.PyMarginAndCommissionRate()
    block = tn.PyCommissionRateField()
    block.open_ratio_by_money = 0.25
    parent.commission_rate = block
    other.commission_rate = block
    block.open_ratio_by_money = 0.75
    assert parent.commission_rate.open_ratio_by_money == 0.25
    parent.commission_rate = tn.PyCommissionRateField()
    assert other.commission_rate.open_ratio_by_money == 0.25


def test_list_getters_return_copies():
    obj = tn.PySubscribeTopicInfo()
    obj.tag = ["a"]
    obj.tag.append("b")
    assert obj.tag == ["a"] and obj.tag is not obj.tag
    s = probe.make_sample()
    first, second = s.codes, s.codes
    assert first is not second and first[0] is not second[0]
    assert [c.to_dict() for c in first] == [c.to_dict() for c in second]
    first[0].code = "changed"
    first.append(probe.PyMarketCode())
    assert [c.code for c in s.codes] == ["600000", "000001"]
    s.rows = [[1.0]]
    s.rows[0].append(2.0)
    assert s.rows == [[1.0]]


def test_list_of_records_setter_copies_in_order():
    s = probe.PyKindSample()
    a, b = probe.PyMarketCode(), probe.PyMarketCode()
    a.code, b.code = "a", "b"
    s.codes = (b, a)
    a.code = "changed"
    assert [c.code for c in s.codes] == ["b", "a"]
    e = setter_error(s, "codes", [a, 5])
    assert str(e) == ARG + "'int' object cannot be cast as 'PyMarketCode'"
    assert [c.code for c in s.codes] == ["b", "a"]


# ---------------------------------------------------------------------------------------------
# Borrow checks


def test_write_during_read_is_refused():
    s = probe.PyKindSample()
    s.type = "kept"

    def write():
        s.type = "other"

    with pytest.raises(RuntimeError) as info:
        probe.hold_read(s, write)
    assert str(info.value) == "Already borrowed"
    # Reads may overlap.
    assert probe.hold_read(s, lambda: (s.type, str(s), s.to_dict()["r#type"])) == ("kept", str(s), "kept")
    assert s.type == "kept"
    s.type = "after"  # the borrow was released
    assert s.type == "after"


@pytest.mark.parametrize(
    "access",
    [
        lambda s, mc: s.type,
        lambda s, mc: str(s),
        lambda s, mc: s.to_dict(),
        lambda s, mc: s.codes,
    ],
)
def test_read_during_write_is_refused(access):
    s, mc = probe.PyKindSample(), probe.PyMarketCode()
    with pytest.raises(RuntimeError) as info:
        probe.hold_write(s, lambda: access(s, mc))
    assert str(info.value) == "Already mutably borrowed"
    with pytest.raises(RuntimeError) as info:
        probe.hold_write(s, lambda: setattr(s, "type", "x"))
    assert str(info.value) == "Already borrowed"
    assert s.type == ""
    access(s, mc)  # nothing stays held


def test_copy_out_of_an_object_being_written_is_refused():
    s, mc = probe.PyKindSample(), probe.PyMarketCode()
    mc.code = "new"
    with pytest.raises(RuntimeError) as info:
        probe.hold_write(mc, lambda: setattr(s, "code", mc))
    # RuntimeError passes unchanged: only a TypeError gets the argument prefix.
    assert str(info.value) == "Already mutably borrowed"
    assert s.code.code == ""
    s.code = mc
    assert s.code.code == "new"


# ---------------------------------------------------------------------------------------------
# The entry guard


@pytest.mark.parametrize(
    "kind, error, text",
    [
        ("value", ValueError, "值错误"),
        ("type", TypeError, "type text"),
        ("overflow", OverflowError, "overflow text"),
        ("runtime", RuntimeError, "runtime text"),
        ("memory", MemoryError, ""),
        ("fault", probe.InternalFault, "fault text"),
        ("std", probe.InternalFault, "std text"),
        ("unknown", probe.InternalFault, None),
        ("unset", probe.InternalFault, None),
        ("null", probe.InternalFault, None),
    ],
)
def test_guard_translates_cpp_errors(kind, error, text):
    with pytest.raises(BaseException) as info:
        probe.throw_error(kind)
    assert type(info.value) is error
    assert len(info.value.args) == (0 if error is MemoryError else 1)
    if text:
        assert info.value.args == (text,)
    assert probe.throw_error("none") is None  # the next entry runs normally


def test_internal_fault_class():
    fault = probe.InternalFault
    assert fault.__module__ == "tavrix_native" and fault.__name__ == "InternalFault"
    assert fault.__bases__ == (BaseException,)
    assert not issubclass(fault, Exception)
    with pytest.raises(fault):
        try:
            probe.throw_error("fault")
        except Exception:  # must not catch it
            pytest.fail("InternalFault was caught as an Exception")


def test_entry_depth_counts_guarded_entries():
    assert probe.entry_depth() == 1
    assert probe.hold_read(probe.PyKindSample(), probe.entry_depth) == 2
