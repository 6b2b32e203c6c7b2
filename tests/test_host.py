"""The mesh host entry points, called through ctypes as a host would call them."""
import datetime
import re

from terminal import frames
from terminal.scenario import run_scenario, scenario, terminal  # noqa: F401 - fixtures

# The 35 setters that only keep their pointer, in the host interface's order.
STORED_SETTERS = [
    "send_message", "has_service", "get_service_id", "response_func", "event_response_func",
    "gen_id", "build_message_channel", "close_channel", "get_all_local_service",
    "get_self_conn_id", "get_node_address", "get_traffic_stats", "get_traffic_by_conn_id",
    "get_connect_stats", "get_topic_stats", "log_output", "load_service", "unload_service",
    "get_all_conn_id", "get_channel_id_by_conn_id", "subscribe", "unsubscribe",
    "get_all_installed_service", "get_service_detail", "is_self_node", "switch_private_key",
    "pulish_message", "travon_subscribe_topic", "travon_cancel_subscribe_topic",
    "ykr_subscribe_topic", "ykr_cancel_subscribe_topic", "allow_download", "allow_upload",
    "download", "upload",
]

EVENT_LINE = re.compile(
    r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})  INFO tavrix src/host/entry_points\.cpp (\d+): "
    r"返回消息: =(\d+)，无处理....\n")

# Loads the built library the way a host would; the same handle as Python's import.
PRELUDE = """
import ctypes, importlib.util, sys, time
path = importlib.util.find_spec("tavrix_native").origin
lib = ctypes.CDLL(path)
lib.result_in.argtypes = [ctypes.c_uint64, ctypes.c_void_p, ctypes.c_uint32]
lib.result_in.restype = None
OFFSET_SOURCE = ctypes.CFUNCTYPE(ctypes.c_int32)
lib.inject_offset_whole_seconds.argtypes = [OFFSET_SOURCE]
lib.inject_offset_whole_seconds.restype = None
calls = []
def offset_source(value):
    def source():
        calls.append(value)
        return value
    return OFFSET_SOURCE(source)
"""


def node_of(message_id):
    return (message_id >> 12) & 0x3FF


def event_lines(frames_seen):
    """{id: (time stamp, source line)} of the result_in event lines among the frames."""
    lines = {}
    for frame in frames_seen:
        assert frame.kind == frames.FrameKind.LOG_LINE
        match = EVENT_LINE.fullmatch(frame.body.decode())
        assert match, frame.body
        stamp = datetime.datetime.strptime(match.group(1), "%Y-%m-%d %H:%M:%S.%f")
        assert int(match.group(3)) not in lines
        lines[int(match.group(3))] = (stamp, int(match.group(2)))
    return lines


def test_every_entry_point_is_exported():
    result = run_scenario(PRELUDE + f"""
names = ["inject_" + n for n in {STORED_SETTERS!r}] + ["inject_offset_whole_seconds", "result_in"]
print(len(names), [n for n in names if not hasattr(lib, n)])
""")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "37 []\n"


def test_result_in_logs_one_info_line_per_call_without_reading_the_data(terminal, scenario):
    # (id, data, length): the data is never read, so a null pointer with a length is harmless.
    cases = [(42, b"", 0), (0, None, 0), (2**64 - 1, b"\x08\x02\x30\x01", 4), (7, None, 4096),
             (123456789, b"x" * 100, 100)]
    running = scenario(PRELUDE + f"""
import tavrix_native
for id_, data, length in {cases!r}:
    lib.result_in(id_, data, length)
print("done")
input()
""", terminal)
    running.expect_line("done")
    got = terminal.wait_frames(len(cases), kind=frames.FrameKind.LOG_LINE)
    running.send()
    result = running.finish()
    assert result.returncode == 0, result.stderr
    assert len(result.frames) == len(cases)
    lines = event_lines(got)
    assert sorted(lines) == sorted(id_ for id_, _, _ in cases)
    assert len({line for _, line in lines.values()}) == 1   # one call site
    for frame in got:
        assert node_of(frame.message_id) == 1


def test_offset_source_sets_the_time_stamps(terminal, scenario):
    # Each step: (what is injected, the offset the next line is stamped with).
    steps = [("offset_source(28800)", 28800), ("offset_source(0)", 0),
             ("offset_source(-3600)", -3600), ("OFFSET_SOURCE()", -3600), ("offset_source(93599)", 93599),
             ("offset_source(-93599)", -93599)]
    script = PRELUDE + "import tavrix_native\n"
    for i, (source, _) in enumerate(steps):
        script += f"lib.inject_offset_whole_seconds({source})\nlib.result_in({i}, None, 0)\n"
    # The stored setters, with a pointer and with null: no effect on the stamps.
    script += f"""
any_function = OFFSET_SOURCE(lambda: 999)
for name in {STORED_SETTERS!r}:
    getattr(lib, "inject_" + name)(any_function)
    getattr(lib, "inject_" + name)(None)
lib.result_in({len(steps)}, None, 0)
print(calls)
input()
"""
    running = scenario(script, terminal)
    running.expect_line(repr([28800, 0, -3600, 93599, -93599]))
    got = terminal.wait_frames(len(steps) + 1, kind=frames.FrameKind.LOG_LINE)
    running.send()
    assert running.finish().returncode == 0
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    lines = event_lines(got)
    expected = [offset for _, offset in steps] + [steps[-1][1]]
    for i, offset in enumerate(expected):
        stamp, _ = lines[i]
        skew = (now + datetime.timedelta(seconds=offset) - stamp).total_seconds()
        assert 0 <= skew < 10, (i, offset, stamp)


def test_entry_points_before_import(terminal, scenario):
    # Before import no subscriber is installed: the event is dropped. The offset set then
    # holds after import.
    running = scenario(PRELUDE + """
lib.result_in(1, None, 0)
lib.inject_offset_whole_seconds(offset_source(7200))
import tavrix_native
lib.result_in(2, None, 0)
input()
""", terminal)
    got = terminal.wait_frames(1, kind=frames.FrameKind.LOG_LINE)
    running.send()
    result = running.finish()
    assert result.returncode == 0, result.stderr
    assert len(result.frames) == 1
    stamp, _ = event_lines(got)[2]
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    assert 0 <= (now + datetime.timedelta(hours=2) - stamp).total_seconds() < 10
