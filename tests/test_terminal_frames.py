"""The test terminal's frame and body helpers, against known bytes."""
import io
import socket
import threading

import pytest

from terminal import frames, protos

pb = protos.envelope_pb2

# The module's text for a call made without a connection: 42 bytes of UTF-8.
NOT_CONNECTED = "调用接口失败，尚未连接到TVX！"


def test_header_layout():
    header = frames.pack_header(324, frames.FrameKind.SERVICE_REQUEST, 0x01D5EC4B00001005)
    assert header == bytes.fromhex("44010000 0100 e903 051000004bec d501 0000000000000000")
    assert frames.unpack_header(header) == frames.FrameHeader(
        324, 1, 1001, 0x01D5EC4B00001005, bytes(8))


@pytest.mark.parametrize("body", [b"", b"x", bytes(range(256)) * 3])
def test_build_and_split_frame(body):
    data = frames.build_frame(frames.FrameKind.TASK_MARK, 77, body)
    assert len(data) == 24 + len(body)
    assert data[:4] == (24 + len(body)).to_bytes(4, "little")
    assert data[16:24] == bytes(8)
    frame = frames.split_frame(data)
    assert (frame.header.kind, frame.header.message_id, frame.body) == (9999, 77, body)
    with pytest.raises(ValueError):
        frames.split_frame(data + b"!")


def test_iter_frames_splits_back_to_back_frames():
    run = frames.build_frame(1001, 1, b"ab") + frames.build_frame(5001, 2)
    assert [(f.header.message_id, f.body) for f in frames.iter_frames(run)] == [(1, b"ab"), (2, b"")]
    with pytest.raises(ValueError):
        list(frames.iter_frames(run[:-1]))


def test_read_frame_from_a_socket_in_pieces():
    data = frames.build_frame(1001, 5, b"hello") + frames.build_frame(9999, 6)
    a, b = socket.socketpair()
    b.settimeout(5)
    with a, b:
        def dribble():
            for i in range(len(data)):
                a.sendall(data[i:i + 1])
            a.shutdown(socket.SHUT_WR)
        writer = threading.Thread(target=dribble)
        writer.start()
        first = frames.read_frame(b)
        second = frames.read_frame(b)
        end = frames.read_frame(b)
        writer.join(5)
    assert (first.header.message_id, first.body) == (5, b"hello")
    assert (second.header.kind, second.body) == (9999, b"")
    assert end is None


@pytest.mark.parametrize("data, error", [
    (frames.build_frame(1001, 1, b"abc")[:-1], EOFError),   # ends inside the body
    (frames.build_frame(1001, 1)[:10], EOFError),           # ends inside the header
    (frames.pack_header(23, 1001, 1), ValueError),          # length below a header
])
def test_read_frame_rejects_broken_streams(data, error):
    with pytest.raises(error):
        frames.read_frame(io.BytesIO(data))


@pytest.mark.parametrize("value, encoded", [
    (0, "00"), (1, "01"), (127, "7f"), (128, "8001"), (300, "ac02"),
    (-1, "ffffffffffffffffff01"), ((1 << 64) - 1, "ffffffffffffffffff01"),
])
def test_varints(value, encoded):
    assert frames.encode_varint(value).hex() == encoded
    assert frames.decode_varint(bytes.fromhex(encoded) + b"\x99") == (
        value & frames.MAX_VARINT, len(encoded) // 2)


@pytest.mark.parametrize("data", [b"", b"\x80", b"\xff" * 10 + b"\x01"])
def test_bad_varints(data):
    with pytest.raises(ValueError):
        frames.decode_varint(data)


@pytest.mark.parametrize("message, expected", [
    (frames.status(), "0804 0800 1200"),                  # both fields, as the module writes
    (frames.status(full=False), "0800"),                  # defaults left out
    (frames.status(3, "", full=False), "0802 0803"),
    (frames.status(-1, "x"), "080e 08ffffffffffffffffff01 120178"),
])
def test_delimited_status(message, expected):
    assert frames.delimited(message).hex() == expected.replace(" ", "")


def test_module_failure_status_has_size_46():
    assert len(NOT_CONNECTED.encode()) == 42
    assert frames.delimited(frames.status(1, NOT_CONNECTED))[:2] == bytes([0x08, 46])


def test_read_delimited():
    data = frames.delimited(b"abc") + b"rest"
    assert frames.read_delimited(data) == (b"abc", 5)
    other_tag = frames.delimited(b"abc", tag=0x0A)
    with pytest.raises(ValueError):
        frames.read_delimited(other_tag)
    assert frames.read_delimited(other_tag, expect_tag=None) == (b"abc", 5)
    with pytest.raises(ValueError):
        frames.read_delimited(bytes([0x08, 4]) + b"abc")  # size runs past the data


def test_subscribe_request_bytes():
    request = pb.SubscribeTopicRequest(conn_id=1, topic="RtMinData")
    assert request.SerializeToString() == bytes([0x10, 0x01, 0x1A, 0x09]) + b"RtMinData"


def test_request_body_round_trip():
    body = frames.request_body("DataFetcher", "0.0.1", "GetKdata", b"\x10\x05")
    assert body[:2] == bytes([0x08, 30])
    header, request = frames.split_request_body(body)
    assert (header.service, header.version, header.method) == ("DataFetcher", "0.0.1", "GetKdata")
    assert request == b"\x10\x05"
    # Empty texts are left out, as the module leaves them out.
    assert frames.request_body("", "", "M") == bytes([0x08, 3, 0x22, 1]) + b"M"


@pytest.mark.parametrize("reply", [None, pb.StringPairMessage(first="a"), b""])
def test_answer_body(reply):
    body = frames.answer_body(0x01D5EC4B00001005, frames.status(), reply)
    header, pos = frames.parse_delimited(pb.MessageHeader, body)
    assert (header.message_id, header.kind, header.HasField("topic")) == (
        0x01D5EC4B00001005, 2, False)
    status, pos = frames.parse_delimited(pb.Status, body, pos)
    assert (status.err_code, status.err_msg) == (0, "")
    if reply is None:
        assert pos == len(body)
    else:
        assert frames.read_delimited(body, pos) == (frames._as_bytes(reply), len(body))


def test_push_body_carries_the_topic_and_the_raw_message():
    body = frames.push_body("", b"\x08\x01")
    header, pos = frames.parse_delimited(pb.MessageHeader, body)
    assert header.HasField("topic") and header.topic == ""
    assert not header.HasField("kind")
    assert body[pos:] == b"\x08\x01"


def test_answer_frame_is_one_whole_frame():
    data = frames.answer_frame(9, frames.status(1, "bad"))
    frame = frames.split_frame(data)
    assert frame.header.message_id == 9
    assert frame.body == frames.answer_body(9, frames.status(1, "bad"))
