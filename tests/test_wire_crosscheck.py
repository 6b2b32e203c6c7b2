"""The module's codec against python3-protobuf, in both directions, for the envelope messages.

`wire_probe` (tests/tools) runs the C++ codec; the generated classes of
tests/proto/envelope.proto are the independent implementation.
"""
import subprocess

import pytest

from conftest import BUILD_DIR
from terminal import frames, protos

pb = protos.envelope_pb2
PROBE = BUILD_DIR / "wire_probe"


def probe(*args):
    run = subprocess.run([str(PROBE), *args], capture_output=True, text=True, check=True)
    return run.stdout


def probe_fields(*args):
    return dict(line.split("=", 1) for line in probe(*args).splitlines())


def hx(text):
    return text.encode().hex()


@pytest.mark.parametrize("code,msg", [(0, ""), (1, "调用接口失败，尚未连接到TVX！"), (-7, "x" * 300)])
def test_status_written_by_the_module_reads_back_in_protobuf(code, msg):
    data = bytes.fromhex(probe("encode-status", str(code), hx(msg)).strip())
    status, end = frames.parse_delimited(pb.Status, data)
    assert end == len(data)
    assert (status.err_code, status.err_msg) == (code, msg)
    # Both fields are always present, defaults included.
    assert status.HasField("err_code") and status.HasField("err_msg")


def test_request_header_written_by_the_module():
    data = bytes.fromhex(probe("encode-request-header", hx("DataFetcher"), hx("0.0.1"), hx("GetKdata")).strip())
    assert data[:2] == bytes([0x08, 30])
    header, end = frames.parse_delimited(pb.RequestHeader, data)
    assert end == len(data)
    assert (header.service, header.version, header.method) == ("DataFetcher", "0.0.1", "GetKdata")
    # The module writes exactly what protobuf writes for the same content.
    assert data[2:] == pb.RequestHeader(service="DataFetcher", version="0.0.1", method="GetKdata").SerializeToString()


@pytest.mark.parametrize("tags", [[], [""], ["a", "标签"]])
def test_subscribe_request_written_by_the_module(tags):
    data = bytes.fromhex(probe("encode-subscribe", "1", hx("RtMinData"), *map(hx, tags)).strip())
    expected = pb.SubscribeTopicRequest(conn_id=1, topic="RtMinData", tag=tags)
    assert data == expected.SerializeToString()


HEADERS = [
    {},
    {"message_id": 0x01D5EC4B00001005, "kind": 2},
    {"kind": 3, "topic": "RtMinData"},
    {"kind": -1, "topic": ""},
    {"pair": {"first": "f", "second": "秒"}, "request_header": {"service": "S", "method": "M"},
     "text": "", "number_4": 2**64 - 1, "number_5": 5},
]


@pytest.mark.parametrize("fields", HEADERS)
def test_message_header_written_by_protobuf_reads_in_the_module(fields):
    header = pb.MessageHeader(**fields)
    body = frames.delimited(header) + b"payload"
    got = probe_fields("decode-header", body.hex())
    assert int(got["consumed"]) == len(body) - len(b"payload")
    assert got["message_id"] == str(header.message_id)
    assert got["kind"] == str(header.kind)
    assert got["number_4"] == str(header.number_4)
    assert bytes.fromhex(got["pair.first"]).decode() == header.pair.first
    assert bytes.fromhex(got["pair.second"]).decode() == header.pair.second
    for name in ("text", "topic"):
        if header.HasField(name):
            assert bytes.fromhex(got[name]).decode() == getattr(header, name)
        else:
            assert name not in got
    assert ("request_header.service" in got) == header.HasField("request_header")
    if header.HasField("request_header"):
        assert bytes.fromhex(got["request_header.method"]).decode() == header.request_header.method


def test_unknown_and_repeated_fields_in_a_status():
    # A status as a newer terminal might send it: an extra field, and err_msg twice.
    body = (pb.Status(err_code=4, err_msg="first").SerializeToString()
            + bytes([0x18, 0x09])
            + pb.Status(err_msg="second").SerializeToString())
    data = frames.encode_varint(0x08) + frames.encode_varint(len(body)) + body
    got = probe_fields("decode-status", data.hex())
    assert got["err_code"] == "4"
    assert bytes.fromhex(got["err_msg"]).decode() == "second"


@pytest.mark.parametrize("data", [b"", b"\x08", b"\x08\x05\x08", b"\x08\x02\x0f\x00", b"\x08\x03\x12\x01\xff"])
def test_malformed_status_is_a_failure_with_a_text(data):
    got = probe_fields("decode-status", data.hex())
    assert bytes.fromhex(got["failure"]).decode()
