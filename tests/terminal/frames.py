"""Frames and bodies as the terminal sees them.

A frame is a 24-byte little-endian header (u32 total length including the header,
u16 version 1, u16 kind, u64 message id, 8 reserved bytes) followed by its body.
Bodies hold delimited messages: a tag byte 0x08, the size as a varint, the message.
"""
import dataclasses
import enum
import struct

from terminal import protos

HEADER = struct.Struct("<IHHQ8s")
HEADER_SIZE = HEADER.size
VERSION = 1
DELIMITED_TAG = 0x08
MAX_VARINT = (1 << 64) - 1


class FrameKind(enum.IntEnum):
    """Kinds of the frames the module sends."""
    SERVICE_REQUEST = 1001
    LOG_LINE = 5001
    SUBSCRIBE_FIRST = 6002
    SUBSCRIBE_SECOND = 6004
    UNSUBSCRIBE = 6005
    TASK_MARK = 9999


# MessageHeader.kind of an answer to a request; every other value is pushed data.
MESSAGE_KIND_REPLY = 2


@dataclasses.dataclass(frozen=True)
class FrameHeader:
    total_len: int
    version: int
    kind: int
    message_id: int
    reserved: bytes


@dataclasses.dataclass(frozen=True)
class Frame:
    header: FrameHeader
    body: bytes


# --- headers and frames -------------------------------------------------------

def pack_header(total_len, kind, message_id, *, version=VERSION, reserved=bytes(8)):
    return HEADER.pack(total_len, version, kind, message_id, reserved)


def unpack_header(data):
    if len(data) < HEADER_SIZE:
        raise ValueError(f"a frame header needs {HEADER_SIZE} bytes, got {len(data)}")
    return FrameHeader(*HEADER.unpack_from(data))


def build_frame(kind, message_id, body=b""):
    body = bytes(body)
    return pack_header(HEADER_SIZE + len(body), kind, message_id) + body


def split_frame(data):
    """One whole frame: its header and body. The length field must match the data."""
    header = unpack_header(data)
    if header.total_len != len(data):
        raise ValueError(f"length field {header.total_len}, frame of {len(data)} bytes")
    return Frame(header, bytes(data[HEADER_SIZE:]))


def iter_frames(data):
    """The frames of a run of bytes that holds whole frames back to back."""
    pos = 0
    while pos < len(data):
        header = unpack_header(data[pos:pos + HEADER_SIZE])
        end = pos + header.total_len
        if header.total_len < HEADER_SIZE or end > len(data):
            raise ValueError(f"frame at {pos} declares {header.total_len} bytes")
        yield Frame(header, bytes(data[pos + HEADER_SIZE:end]))
        pos = end


def _read_exact(stream, n):
    """n bytes, or None at the end of the stream before any of them."""
    read = stream.recv if hasattr(stream, "recv") else stream.read
    chunks = []
    got = 0
    while got < n:
        chunk = read(n - got)
        if not chunk:
            if got == 0:
                return None
            raise EOFError(f"stream ended after {got} of {n} bytes")
        chunks.append(chunk)
        got += len(chunk)
    return b"".join(chunks)


def read_frame(stream):
    """The next whole frame of a socket or binary file; None at a clean end.

    A stream that ends inside a frame raises EOFError; a length field below 24
    raises ValueError.
    """
    head = _read_exact(stream, HEADER_SIZE)
    if head is None:
        return None
    header = unpack_header(head)
    if header.total_len < HEADER_SIZE:
        raise ValueError(f"frame declares {header.total_len} bytes")
    body = b""
    if header.total_len > HEADER_SIZE:
        body = _read_exact(stream, header.total_len - HEADER_SIZE)
        if body is None:
            raise EOFError("stream ended after a frame header")
    return Frame(header, body)


# --- varints and delimited messages -------------------------------------------

def encode_varint(value):
    """An unsigned varint; a negative int32 is written as its 64-bit two's complement."""
    if value < 0:
        value &= MAX_VARINT
    if value > MAX_VARINT:
        raise ValueError(f"{value} does not fit 64 bits")
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def decode_varint(data, pos=0):
    """(value, position after it); ValueError if it runs past the data or 10 bytes."""
    value = 0
    for i in range(10):
        if pos + i >= len(data):
            raise ValueError("varint runs past the data")
        byte = data[pos + i]
        value |= (byte & 0x7F) << (7 * i)
        if not byte & 0x80:
            return value & MAX_VARINT, pos + i + 1
    raise ValueError("varint longer than 10 bytes")


def wire_fields(raw):
    """(number, value) of each field in order: varints as int, the others as bytes."""
    out, pos = [], 0
    while pos < len(raw):
        tag, pos = decode_varint(raw, pos)
        number, wire_type = tag >> 3, tag & 7
        if wire_type == 0:
            value, pos = decode_varint(raw, pos)
        else:
            if wire_type == 2:
                size, pos = decode_varint(raw, pos)
            else:
                size = {1: 8, 5: 4}[wire_type]
            value, pos = raw[pos:pos + size], pos + size
        out.append((number, value))
    return out


def _as_bytes(message):
    if isinstance(message, (bytes, bytearray, memoryview)):
        return bytes(message)
    return message.SerializeToString()


def delimited(message, tag=DELIMITED_TAG):
    """The delimited form of a message (or of raw message bytes)."""
    payload = _as_bytes(message)
    return encode_varint(tag) + encode_varint(len(payload)) + payload


def read_delimited(data, pos=0, *, expect_tag=DELIMITED_TAG):
    """(message bytes, position after them) of the delimited message at pos.

    expect_tag=None accepts any tag, as the module's reader does.
    """
    tag, pos = decode_varint(data, pos)
    if expect_tag is not None and tag != expect_tag:
        raise ValueError(f"delimited message with tag {tag:#x}")
    size, pos = decode_varint(data, pos)
    if size > len(data) - pos:
        raise ValueError(f"delimited size {size} runs past the data")
    return bytes(data[pos:pos + size]), pos + size


def parse_delimited(message_class, data, pos=0, *, expect_tag=DELIMITED_TAG):
    """(message, position after it) of the delimited message at pos."""
    payload, end = read_delimited(data, pos, expect_tag=expect_tag)
    message = message_class()
    message.ParseFromString(payload)
    return message, end


# --- request and reply bodies ---------------------------------------------------

def request_header(service, version, method):
    """A RequestHeader as the module writes it: only its non-empty texts."""
    pb = protos.envelope_pb2
    fields = {"service": service, "version": version, "method": method}
    return pb.RequestHeader(**{k: v for k, v in fields.items() if v})


def request_body(service, version, method, request=b""):
    """A request body: delimited RequestHeader, then the request without tag or length."""
    return delimited(request_header(service, version, method)) + _as_bytes(request)


def split_request_body(body):
    """(RequestHeader, raw request bytes) of a request body."""
    header, end = parse_delimited(protos.envelope_pb2.RequestHeader, body)
    return header, bytes(body[end:])


def status(err_code=0, err_msg="", *, full=True):
    """A Status. full=True sets both fields, so both are written even when default
    (the module's form); full=False sets only the fields that differ from default."""
    message = protos.envelope_pb2.Status()
    if full or err_code:
        message.err_code = err_code
    if full or err_msg:
        message.err_msg = err_msg
    return message


def reply_body(status_message, reply=None):
    """A reply body: delimited Status, then (when given) the delimited reply.
    Either part may be a message or its raw bytes."""
    body = delimited(status_message)
    if reply is not None:
        body += delimited(reply)
    return body


# --- bodies the terminal sends ----------------------------------------------------

def message_header(**fields):
    """A MessageHeader with exactly the given fields set (set fields are written)."""
    return protos.envelope_pb2.MessageHeader(**fields)


def answer_body(message_id, status_message, reply=None):
    """The body of an answer: delimited MessageHeader (kind 2, the request's id),
    then the reply body."""
    header = message_header(message_id=message_id, kind=MESSAGE_KIND_REPLY)
    return delimited(header) + reply_body(status_message, reply)


def push_body(topic, message, kind=None):
    """The body of pushed topic data: delimited MessageHeader with the topic, then
    the topic's message without tag or length. kind=None leaves field 7 out (0)."""
    fields = {"topic": topic}
    if kind is not None:
        fields["kind"] = kind
    return delimited(message_header(**fields)) + _as_bytes(message)


def answer_frame(message_id, status_message, reply=None, *, kind=FrameKind.SERVICE_REQUEST):
    """A whole answer frame. The module reads only the length from a header, so the
    frame kind and id fields are free; the id field repeats the answered id."""
    return build_frame(kind, message_id, answer_body(message_id, status_message, reply))
