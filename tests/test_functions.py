"""The module function frame: argument matching and extraction texts, signatures, the module's
`__all__`, and the instrument predicates."""
import inspect
import re
import sys
import types

import pytest

import tavrix_native

PREDICATES = [
    ("is_future_combine", "order_book_id"),
    ("is_future", "order_book_id"),
    ("is_stock", "order_book_id"),
    ("is_future_by_market", "market"),
    ("is_stock_by_market", "market"),
]


def raised(call):
    with pytest.raises(BaseException) as info:
        call()
    return info.value


def builtin_functions():
    """Every module function of tavrix_native that takes parameters, with its parameter names."""
    found = []
    for name in tavrix_native.__all__:
        obj = getattr(tavrix_native, name)
        if not isinstance(obj, types.BuiltinFunctionType):
            continue
        params = list(inspect.signature(obj).parameters)
        if params:
            found.append((name, params))
    return found


def quoted(names):
    items = [f"'{n}'" for n in names]
    if len(items) <= 2:
        return " and ".join(items)
    return ", ".join(items[:-1]) + ", and " + items[-1]


# --- argument matching ------------------------------------------------------------------

@pytest.mark.parametrize("name,param", PREDICATES)
@pytest.mark.parametrize("args,kwargs,expected", [
    ((), {}, "{f}() missing 1 required positional argument: '{p}'"),
    (("SSE.600000", "x"), {}, "{f}() takes 1 positional arguments but 2 were given"),
    ((1, 2, 3), {}, "{f}() takes 1 positional arguments but 3 were given"),
    # Too many positional arguments is reported before a bad keyword.
    (("SSE.600000", "x"), {"bogus": 1}, "{f}() takes 1 positional arguments but 2 were given"),
    ((), {"bogus": "SSE.600000"}, "{f}() got an unexpected keyword argument 'bogus'"),
    (("SSE.600000",), {"bogus": 1}, "{f}() got an unexpected keyword argument 'bogus'"),
    ((), {"Order_Book_Id": "x"}, "{f}() got an unexpected keyword argument 'Order_Book_Id'"),
    ((), {"\u00e9t\u00e9": "x"}, "{f}() got an unexpected keyword argument '\u00e9t\u00e9'"),
    (("SSE.600000",), {"{p}": "SSE.600000"}, "{f}() got multiple values for argument '{p}'"),
    # Matching ends the call before any argument is extracted.
    ((5,), {"{p}": 5}, "{f}() got multiple values for argument '{p}'"),
    ((5, 6), {}, "{f}() takes 1 positional arguments but 2 were given"),
    ((5,), {"x": 1}, "{f}() got an unexpected keyword argument 'x'"),
    ((5,), {}, "argument '{p}': 'int' object cannot be cast as 'str'"),
    ((None,), {}, "argument '{p}': 'NoneType' object cannot be cast as 'str'"),
    ((b"SSE.600000",), {}, "argument '{p}': 'bytes' object cannot be cast as 'str'"),
    ((), {"{p}": ["SSE.600000"]}, "argument '{p}': 'list' object cannot be cast as 'str'"),
])
def test_argument_errors(name, param, args, kwargs, expected):
    function = getattr(tavrix_native, name)
    kwargs = {k.format(p=param): v for k, v in kwargs.items()}
    error = raised(lambda: function(*args, **kwargs))
    assert type(error) is TypeError
    assert str(error) == expected.format(f=name, p=param)
    assert error.__cause__ is None


@pytest.mark.parametrize("name,params", builtin_functions())
def test_matching_texts_of_every_function(name, params):
    """The matcher's texts for each module function, derived from its signature; no body runs."""
    function = getattr(tavrix_native, name)
    n = len(params)
    cases = [
        ((), {}, f"{name}() missing {n} required positional argument{'s' if n > 1 else ''}: {quoted(params)}"),
        ((None,) * (n + 1), {}, f"{name}() takes {n} positional arguments but {n + 1} were given"),
        ((), {"no_such_parameter": None}, f"{name}() got an unexpected keyword argument 'no_such_parameter'"),
        ((None,), {params[0]: None}, f"{name}() got multiple values for argument '{params[0]}'"),
    ]
    if n > 1:
        # Given the last parameter by keyword, the rest are missing in parameter order.
        rest = params[:-1]
        cases.append(((), {params[-1]: None},
                      f"{name}() missing {n - 1} required positional argument{'s' if n > 2 else ''}: {quoted(rest)}"))
    for args, kwargs, expected in cases:
        error = raised(lambda: function(*args, **kwargs))
        assert type(error) is TypeError
        assert str(error) == expected


def test_keyword_and_positional_forms_agree():
    for name, param in PREDICATES:
        function = getattr(tavrix_native, name)
        for text in ["SZSE.000001", "SHFE.rb0000", "ine", "x"]:
            if param == "order_book_id" and "." not in text:
                continue
            assert function(text) is function(**{param: text})


def test_str_subclass_is_a_text():
    class Text(str):
        pass

    assert tavrix_native.is_stock(Text("SZSE.000001")) is True
    assert tavrix_native.is_stock_by_market(Text("sse")) is True


def test_text_without_utf8_form_passes_the_encoding_error_unchanged():
    error = raised(lambda: tavrix_native.is_stock("\ud800.600000"))
    assert type(error) is UnicodeEncodeError
    assert not str(error).startswith("argument '")


def test_extraction_error_takes_over_the_cause_not_the_error():
    # The renamed TypeError is a new error with the old one's cause (none here), not chained to it.
    error = raised(lambda: tavrix_native.is_future(5))
    assert str(error).startswith("argument 'order_book_id': ")
    assert error.__cause__ is None
    assert error.__suppress_context__


def test_failed_calls_leak_no_references():
    text = "".join(["SSE", ".", "600000"])
    bad = 12345678901
    calls = [
        lambda: tavrix_native.is_stock(text),
        lambda: tavrix_native.is_stock(order_book_id=text),
        lambda: tavrix_native.is_stock(text, order_book_id=text),
        lambda: tavrix_native.is_stock(text, text),
        lambda: tavrix_native.is_stock(bogus=text),
        lambda: tavrix_native.is_stock(bad),
    ]
    for call in calls:
        before = (sys.getrefcount(text), sys.getrefcount(bad))
        for _ in range(200):
            try:
                call()
            except TypeError:
                pass
        assert (sys.getrefcount(text), sys.getrefcount(bad)) == before


# --- signatures, docs, module attributes ---------------------------------------------------

@pytest.mark.parametrize("name,param", PREDICATES)
def test_signature_and_doc(name, param):
    function = getattr(tavrix_native, name)
    assert function.__text_signature__ == f"({param})"
    assert function.__doc__ is None
    assert function.__name__ == name
    assert function.__module__ == "tavrix_native"
    assert function.__self__ is tavrix_native
    parameters = list(inspect.signature(function).parameters.values())
    assert [p.name for p in parameters] == [param]
    assert parameters[0].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
    assert parameters[0].default is inspect.Parameter.empty


def test_every_function_has_a_text_signature_and_no_doc():
    for name in tavrix_native.__all__:
        obj = getattr(tavrix_native, name)
        if isinstance(obj, types.BuiltinFunctionType):
            assert re.fullmatch(r"\((\w+(, \w+)*)?\)", obj.__text_signature__), name
            assert obj.__doc__ is None, name
            assert obj.__module__ == "tavrix_native", name


def test_all_lists_the_predicates_last_then_log():
    names = tavrix_native.__all__
    assert type(names) is list
    assert names[-6:] == [name for name, _ in PREDICATES] + ["log"]
    assert len(names) == len(set(names))
    for name in names:
        assert hasattr(tavrix_native, name), name
    assert names[:2] == ["PySubscribeTopicInfo", "PyPublishInfo"]


# --- the predicates ---------------------------------------------------------------------------

@pytest.mark.parametrize("order_book_id,future_combine,future,stock", [
    ("SZSE.000001", False, False, True),
    ("sse.600000", False, False, True),
    ("SZSE.00001", False, False, False),
    ("INDX.000300", False, False, False),
    ("SZSE.000000", False, False, True),
    ("SHFE.rb2401", False, True, False),
    ("shfe.rb2401", False, True, False),
    ("sHfE.rb2401", False, True, False),
    ("CFFEX.IF2401", False, True, False),
    ("SHFE.rb24011", False, False, False),
    ("SHFE.", False, False, False),
    ("SHFE.rb0000", True, True, False),
    ("DCE.m0001", True, True, False),
    ("SHFE.0000", True, True, False),
    ("SHFE.RB0001", True, True, False),
    ("SHFE.rb0002", False, True, False),
    ("SHFE.rb.2401", False, True, False),     # code "rb"
    ("SHFE.rb0000.x", True, True, False),
    ("SZSE.000001.X", False, False, True),
    ("GFEX.si0001", True, True, False),
    ("INE.sc2401", False, True, False),
    ("CZCE.SR401", False, True, False),
    ("NASDAQ.AAPL", False, False, False),
    (".000001", False, False, False),
    (" SZSE.000001", False, False, False),
    ("SZSE .000001", False, False, False),
    ("SH.600000", False, False, False),
    # Codes are measured in UTF-8 bytes.
    ("SZSE.\u4e2d\u6587", False, False, True),
    ("SZSE.60000\uff10", False, False, False),
    # Market texts go through the full Unicode upper-case mapping.
    ("\u017fse.600000", False, False, True),
    ("\u017f\u017fE.600000", False, False, True),
    ("\u00dfE.600000", False, False, True),       # sharp s upper-cases to two letters: "SSE"
    ("c\ufb00ex.IF0000", True, True, False),
    ("\u0131ne.sc2401", False, True, False),
    ("\u00dfZSE.000001", False, False, False),     # "SSZSE"
])
def test_predicates(order_book_id, future_combine, future, stock):
    assert tavrix_native.is_future_combine(order_book_id) is future_combine
    assert tavrix_native.is_future(order_book_id) is future
    assert tavrix_native.is_stock(order_book_id) is stock


def test_quoted_examples():
    assert tavrix_native.is_stock("sse.600000") is True
    assert tavrix_native.is_future("SHFE.rb.2401") is True
    assert tavrix_native.is_future_combine("SHFE.rb2401") is False


@pytest.mark.parametrize("market,future,stock", [
    ("ine", True, False),
    ("GFEX", True, False),
    ("shfe", True, False),
    ("DCE", True, False),
    ("czce", True, False),
    ("CFFEX", True, False),
    ("SZSE", False, True),
    ("SSE", False, True),
    ("sSe", False, True),
    ("NASDAQ", False, False),
    ("NYSE", False, False),
    ("AMEX", False, False),
    ("INDX", False, False),
    ("", False, False),
    ("SSE ", False, False),
    (" SSE", False, False),
    ("SSE.", False, False),
    ("S", False, False),
    ("\u017f\u017fe", False, True),      # long s upper-cases to S
    ("c\ufb00ex", True, False),          # the ff ligature upper-cases to FF
    ("\u0131ne", True, False),           # dotless i upper-cases to I
    ("sse\u0000", False, False),
])
def test_market_predicates(market, future, stock):
    assert tavrix_native.is_future_by_market(market) is future
    assert tavrix_native.is_stock_by_market(market) is stock


@pytest.mark.parametrize("name", ["is_future_combine", "is_future", "is_stock"])
@pytest.mark.parametrize("order_book_id", ["SHFE", "", "SZSE000001"])
def test_order_book_id_without_full_stop_is_an_internal_fault(name, order_book_id):
    error = raised(lambda: getattr(tavrix_native, name)(order_book_id))
    assert isinstance(error, BaseException) and not isinstance(error, Exception)
    assert type(error).__name__ == "InternalFault"
    assert type(error).__module__ == "tavrix_native"
    # The module stays usable.
    assert tavrix_native.is_stock("SZSE.000001") is True


class _Text(str):
    pass


@pytest.mark.parametrize("args,error_type,expected", [
    ((5, "2024-01-01", "2024-01-31"), TypeError, "argument 'market': 'int' object cannot be cast as 'str'"),
    (("SSE", b"2024-01-01", "2024-01-31"), TypeError, "argument 'begin_date': 'bytes' object cannot be cast as 'str'"),
    (("SSE", "2024-01-01", None), TypeError, "argument 'end_date': 'NoneType' object cannot be cast as 'str'"),
    (("S\ud800", "2024-01-01", "2024-01-31"), UnicodeEncodeError, None),
    # Texts read in place, a str subclass included: the market is checked before the dates.
    ((_Text("XSE"), "2024-01-01", "2024-01-31"), ValueError, "市场类型错误！"),
    (("xse", _Text("not a date"), "2024-01-31"), ValueError, "市场类型错误！"),
    (("市场", "2024-01-01", "2024-01-31"), ValueError, "市场类型错误！"),
    (("sse" * 6, "2024-01-01", "2024-01-31"), ValueError, "市场类型错误！"),
])
def test_text_arguments_read_in_place(args, error_type, expected):
    error = raised(lambda: tavrix_native.get_trading_days(*args))
    assert type(error) is error_type
    if expected is not None:
        assert str(error) == expected
