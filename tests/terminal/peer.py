"""The live test terminal: serves both pipes of the module in a private pipe directory.

A pipe named NAME is the Unix stream socket DIR/NAME, DIR being the module's
TAVRIX_PIPE_DIR. The module connects to "tavrix_write" first (the terminal writes
frames into it) and then to "tavrix_read" (the module writes frames into it).

The terminal records every frame the module sends, answers requests from a table
of scripted replies, and can push topic data, send raw bytes and close the link.
`Terminal` serves one module at a time (the latest connection of each pipe);
`PerProcessTerminal` serves every module process on a pair of pipes of its own.
"""
import dataclasses
import os
import selectors
import shutil
import socket
import struct
import tempfile
import threading

from terminal import frames, protos

WRITE_PIPE = "tavrix_write"   # terminal -> module
READ_PIPE = "tavrix_read"     # module -> terminal
# A Unix listener with a small backlog refuses connects instead of queueing them.
BACKLOG = 4096
# A send into a module that reads nothing fails after this long without progress instead of
# waiting for ever. Reads need no limit of their own: each reading thread ends when the
# module's end closes or when close() shuts the pipes down.
SEND_TIMEOUT = 60
# How long a wait for what the module is to do (connect, send, close) may take before it
# fails: long enough for a loaded machine, or a sanitized build, and only a failure waits
# it out.
WAIT_TIMEOUT = 30.0


@dataclasses.dataclass(frozen=True)
class ReceivedFrame:
    """One frame the module sent, whole, with its parts taken apart."""
    raw: bytes
    header: frames.FrameHeader
    body: bytes
    # The ModuleProcess that sent it, on a PerProcessTerminal; None on a plain Terminal.
    sender: object = dataclasses.field(default=None, compare=False, repr=False)

    @property
    def kind(self):
        return self.header.kind

    @property
    def message_id(self):
        return self.header.message_id

    def request(self):
        """(RequestHeader, raw request bytes) of a service request."""
        return frames.split_request_body(self.body)

    @property
    def method(self):
        """The method a service request names; None for other kinds."""
        if self.kind != frames.FrameKind.SERVICE_REQUEST:
            return None
        return self.request()[0].method


class TerminalError(AssertionError):
    """A reply script failed or the module sent something the terminal cannot read."""


class Terminal:
    """The terminal end of both pipes.

    `replies` maps a method name (service requests) or a frame kind (any frame) to
    the answer: bytes are sent as the reply body (delimited Status and reply, see
    frames.reply_body) under the request's id, to the module that sent the request; a
    callable gets the ReceivedFrame and returns such bytes, or None to send nothing (it
    may use the terminal itself).
    """

    def __init__(self, replies=None, *, listen=(WRITE_PIPE, READ_PIPE), pipe_dir=None):
        # A folder of its own, removed whole at close; or the caller's `pipe_dir`, where
        # close removes only the sockets this terminal made.
        self._own_dir = pipe_dir is None
        self.pipe_dir = tempfile.mkdtemp(prefix="tvx-") if self._own_dir else str(pipe_dir)
        self.replies = dict(replies or {})
        self.frames = []
        self.errors = []
        self._listen = tuple(listen)
        self._cond = threading.Condition()
        self._write_conn = None      # the terminal writes here (module reads)
        self._read_conn = None       # the terminal reads here (module writes)
        self._read_ended = False
        self._connections = 0
        self._stop = threading.Event()
        self._listeners = {}
        self._bound = {}             # socket path -> (st_dev, st_ino) of the file bind made
        self._threads = []
        self._send_lock = threading.Lock()
        self._accept_passes = 0

    # --- life cycle -------------------------------------------------------------

    def start(self):
        for name in self._listen:
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            path = os.path.join(self.pipe_dir, name)
            try:
                listener.bind(path)
            except OSError:
                listener.close()
                raise
            self._bound[path] = file_id(os.lstat(path))
            listener.listen(BACKLOG)
            listener.setblocking(False)
            self._listeners[name] = listener
        self._spawn(self._accept_loop)
        return self

    def close(self):
        self._stop.set()
        self.close_link()
        for thread in self._threads:
            thread.join(timeout=5)
        if not self._own_dir:
            self._remove_sockets()
        for listener in self._listeners.values():
            listener.close()
        if self._own_dir:
            shutil.rmtree(self.pipe_dir, ignore_errors=True)

    def _remove_sockets(self):
        """Removes the socket files bind made and nothing else: another terminal may have put
        its own in their place. Called while the listeners are open: a bound socket holds on
        to its file, so no other file can have been given the same inode."""
        for path, made in self._bound.items():
            try:
                if file_id(os.lstat(path)) == made:
                    os.unlink(path)
            except FileNotFoundError:
                pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True)
        thread.start()
        self._threads.append(thread)

    def _accept_loop(self):
        with selectors.DefaultSelector() as selector:
            for name, listener in self._listeners.items():
                selector.register(listener, selectors.EVENT_READ, name)
            while not self._stop.is_set():
                for key, _ in selector.select(timeout=0.02):
                    # Every connection the listener holds, so that a pass leaves none queued.
                    while True:
                        try:
                            conn, _ = key.fileobj.accept()
                        except BlockingIOError:
                            break
                        conn.setblocking(True)
                        conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack("ll", SEND_TIMEOUT, 0))
                        self._accepted(key.data, conn)
                with self._cond:
                    self._accept_passes += 1
                    self._cond.notify_all()

    def _accepted(self, name, conn):
        with self._cond:
            self._connections += 1
            if name == WRITE_PIPE:
                self._write_conn = conn
            else:
                self._read_conn = conn
                self._read_ended = False
            self._cond.notify_all()
        if name == READ_PIPE:
            self._spawn(self._read_loop, conn)

    def _read_loop(self, conn, sender=None):
        try:
            while True:
                try:
                    frame = frames.read_frame(conn)
                except OSError:
                    frame = None
                if frame is None:
                    break
                raw = frames.pack_header(frame.header.total_len, frame.header.kind,
                                         frame.header.message_id, version=frame.header.version,
                                         reserved=frame.header.reserved) + frame.body
                received = ReceivedFrame(raw, frame.header, frame.body, sender)
                self._record(received)
                self._answer(received)
        except Exception as error:  # noqa: BLE001 - kept for the test to raise
            with self._cond:
                self.errors.append(error)
        finally:
            self._reader_ended(sender)

    def _record(self, received):
        """Keeps a frame the module sent, for wait_frames and the test."""
        with self._cond:
            self.frames.append(received)
            self._cond.notify_all()

    def _reader_ended(self, sender):
        with self._cond:
            self._read_ended = True
            self._cond.notify_all()

    def _answer(self, received):
        script = None
        if received.kind == frames.FrameKind.SERVICE_REQUEST:
            script = self.replies.get(received.method)
        if script is None:
            script = self.replies.get(received.kind)
        if script is None:
            return
        body = script(received) if callable(script) else script
        if body is not None:
            self.send_answer(received.message_id, body, to=received.sender)

    # --- what the module sent ------------------------------------------------------

    def wait_connected(self, timeout=WAIT_TIMEOUT):
        """Waits until both pipes are connected."""
        with self._cond:
            if not self._cond.wait_for(
                    lambda: self._write_conn is not None and self._read_conn is not None, timeout):
                raise TerminalError("the module did not connect both pipes")

    def wait_frames(self, count, *, kind=None, timeout=WAIT_TIMEOUT):
        """The first `count` frames (of `kind`, when given), once they have arrived."""
        def matching():
            return [f for f in self.frames if kind is None or f.kind == kind]
        with self._cond:
            if not self._cond.wait_for(lambda: len(matching()) >= count or self._all_read_ended(), timeout):
                raise TerminalError(f"{len(matching())} of {count} frames after {timeout} s")
            got = matching()
        if len(got) < count:
            raise TerminalError(f"the module closed its pipe after {len(got)} of {count} frames")
        return got[:count]

    def wait_accepted(self, timeout=WAIT_TIMEOUT):
        """Waits until the accept loop has taken every connection made before this call,
        those still queued in the listeners included. Once a module process has ended, its
        connects have happened or never will: after this wait, what the terminal counts of
        them is final."""
        with self._cond:
            passes = self._accept_passes
            # Two whole passes of the accept loop: at least one began after this call, and
            # each pass takes all that its listeners hold.
            if not self._cond.wait_for(lambda: self._accept_passes >= passes + 2 or self._stop.is_set(), timeout):
                raise TerminalError(f"the accept loop made no whole pass in {timeout} s")

    def wait_read_end(self, timeout=WAIT_TIMEOUT):
        """Waits until the module's writing pipe has ended (it closed it or exited);
        returns when the module never connected it. Connections still queued in the
        listener are taken first, so a module that has exited is read to its end."""
        self.wait_accepted(timeout)
        with self._cond:
            if not self._module_connected():
                return
            if not self._cond.wait_for(self._all_read_ended, timeout):
                raise TerminalError("the module's pipe is still open")

    # Under self._cond: whether the module has connected its writing pipe, and whether
    # that pipe has ended since.
    def _module_connected(self):
        return self._read_conn is not None

    def _all_read_ended(self):
        return self._read_ended

    def frames_of_kind(self, kind):
        with self._cond:
            return [f for f in self.frames if f.kind == kind]

    def check(self):
        """Raises the first failure met on the terminal's threads."""
        with self._cond:
            if self.errors:
                raise TerminalError(f"terminal failure: {self.errors[0]!r}") from self.errors[0]

    @property
    def connections(self):
        with self._cond:
            return self._connections

    # --- what the terminal sends ---------------------------------------------------

    def send_raw(self, data, *, to=None):
        """Writes bytes as they are into the module's reading pipe (on a
        PerProcessTerminal, into that of the ModuleProcess `to`)."""
        if to is not None:
            to.send(bytes(data))
            return
        conn = self._module_reading_pipe()
        with self._send_lock:
            conn.sendall(bytes(data))

    def _module_reading_pipe(self):
        """The module's reading pipe, once the accept loop has taken it: a module connects
        as it is imported, and the loop may take the pipe a poll after the script goes on."""
        with self._cond:
            if not self._cond.wait_for(lambda: self._write_conn is not None, WAIT_TIMEOUT):
                raise TerminalError("the module has not connected its reading pipe")
            return self._write_conn

    def send_frame(self, body, *, kind=frames.FrameKind.SERVICE_REQUEST, message_id=0, to=None):
        self.send_raw(frames.build_frame(kind, message_id, body), to=to)

    def send_answer(self, message_id, body, *, topic=None, to=None):
        """An answer (MessageHeader kind 2, the answered id) with a reply body."""
        fields = {"message_id": message_id, "kind": frames.MESSAGE_KIND_REPLY}
        if topic is not None:
            fields["topic"] = topic
        header = frames.delimited(frames.message_header(**fields))
        self.send_frame(header + bytes(body), message_id=message_id, to=to)

    def push_topic(self, topic, message, *, kind=3, to=None):
        """Pushed data: a MessageHeader with the topic, then the topic's message."""
        self.send_frame(frames.push_body(topic, message, kind=kind), to=to)

    def end_stream(self):
        """Ends the stream the module reads (the terminal stops writing); the module's
        writing pipe stays open."""
        self._module_reading_pipe().shutdown(socket.SHUT_WR)

    def close_link(self):
        """Closes both pipes; the module's reader sees the end of its stream."""
        with self._cond:
            conns = [c for c in (self._write_conn, self._read_conn) if c is not None]
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()


def file_id(status):
    return status.st_dev, status.st_ino


def peer_credentials(conn):
    """(pid, uid, gid) of the peer of a Unix socket, as the kernel recorded them at connect."""
    return struct.unpack("3i", conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))


def _peer_gone(conn):
    """Whether the peer of a connection that is not read yet has closed it."""
    try:
        return conn.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def _shutdown(conn):
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def _close(conn):
    _shutdown(conn)
    conn.close()


class ModuleProcess:
    """One module process of a PerProcessTerminal: its pid and its two pipes."""

    def __init__(self, pid, write_conn, read_conn):
        self.pid = pid
        self.write_conn = write_conn    # the terminal writes here (the process reads)
        self.read_conn = read_conn      # the terminal reads here (the process writes)
        self.ended = False
        self._send_lock = threading.Lock()

    def send(self, data):
        """Writes into the process's reading pipe; nothing once the process has gone (its
        answers and pushes have no reader left). A send that fails (the process has gone,
        or read nothing for SEND_TIMEOUT) ends this process's pipes, not the sender's
        thread: it may be serving another process."""
        with self._send_lock:
            if self.ended:
                return
            try:
                self.write_conn.sendall(data)
                return
            except OSError:
                pass
        self.end()

    def end(self):
        # Shut down before taking the lock: a send blocked on a process that reads nothing
        # holds it, and the shutdown fails that send at once instead of after SEND_TIMEOUT.
        # The socket is closed under the lock, so no send ever writes to a closed one.
        _shutdown(self.write_conn)
        with self._send_lock:
            self.ended = True
            self.write_conn.close()
        _close(self.read_conn)

    def __repr__(self):
        return f"ModuleProcess(pid={self.pid}, ended={self.ended})"


class PerProcessTerminal(Terminal):
    """The terminal end for any number of module processes at once, each served on its
    own pair of pipes for as long as it stays.

    A process connects the writing pipe, then the reading one; the two connections of a
    process are paired by the peer's pid (SO_PEERCRED), in the order they came, so
    processes that connect at the same time are never crossed. A reply script's answer
    goes to the process that sent the request (ReceivedFrame.sender); a process that
    ends takes only its own pipes with it. A half whose peer closed it before its other
    half came is dropped at the next connection.
    """

    def __init__(self, replies=None, *, pipe_dir=None):
        super().__init__(replies, pipe_dir=pipe_dir)
        self.processes = []                                     # ModuleProcess, in pairing order
        self._halves = {WRITE_PIPE: [], READ_PIPE: []}          # (pid, conn) waiting for the other half

    def _accepted(self, name, conn):
        pid = peer_credentials(conn)[0]
        other = READ_PIPE if name == WRITE_PIPE else WRITE_PIPE
        with self._cond:
            self._connections += 1
            for halves in self._halves.values():
                for half in [h for h in halves if _peer_gone(h[1])]:
                    halves.remove(half)
                    _close(half[1])
            match = next((h for h in self._halves[other] if h[0] == pid), None)
            if match is None:
                self._halves[name].append((pid, conn))
                return
            self._halves[other].remove(match)
            write_conn, read_conn = (conn, match[1]) if name == WRITE_PIPE else (match[1], conn)
            process = ModuleProcess(pid, write_conn, read_conn)
            self.processes.append(process)
            self._cond.notify_all()
        self._spawn(self._read_loop, read_conn, process)

    def _reader_ended(self, sender):
        sender.end()
        with self._cond:
            self._cond.notify_all()

    def _module_connected(self):
        return bool(self.processes)

    def _all_read_ended(self):
        return bool(self.processes) and all(p.ended for p in self.processes)

    def wait_connected(self, timeout=WAIT_TIMEOUT, *, processes=1):
        """Waits until `processes` module processes have connected both pipes."""
        with self._cond:
            if not self._cond.wait_for(lambda: len(self.processes) >= processes, timeout):
                raise TerminalError(f"{len(self.processes)} of {processes} module processes connected")

    def wait_ended(self, pid, timeout=WAIT_TIMEOUT):
        """Waits until the pipes of process `pid` have ended: its reader takes them down a
        moment after the process has gone."""
        with self._cond:
            if not self._cond.wait_for(lambda: all(p.ended for p in self.processes if p.pid == pid), timeout):
                raise TerminalError(f"the pipes of process {pid} are still open")

    def live_processes(self):
        with self._cond:
            return [p for p in self.processes if not p.ended]

    def close_link(self):
        with self._cond:
            processes = list(self.processes)
            halves = [conn for halves in self._halves.values() for _, conn in halves]
            for part in self._halves.values():
                part.clear()
        for process in processes:
            process.end()
        for conn in halves:
            _close(conn)


def ok_reply(reply=None):
    """A success reply body: the full Status (0, "") and, when given, the reply message."""
    return frames.reply_body(frames.status(0, ""), reply)


def error_reply(err_code, err_msg):
    return frames.reply_body(frames.status(err_code, err_msg))



def check_request_frame(frame, service, method, *, version="0.0.1"):
    """Asserts the layout of a service request and returns its raw request bytes: kind
    1001, version 1, the length field equal to the frame's size, node 1 in id bits 12-21,
    zero reserved bytes, and a body that starts with the delimited RequestHeader."""
    header = frame.header
    assert header.kind == frames.FrameKind.SERVICE_REQUEST, header
    assert header.version == frames.VERSION, header
    assert header.total_len == len(frame.raw) == frames.HEADER_SIZE + len(frame.body), header
    assert (header.message_id >> 12) & 0x3FF == 1, hex(header.message_id)
    assert header.reserved == bytes(8), header
    request_header, request = frame.request()
    assert (request_header.service, request_header.version, request_header.method) == \
        (service, version, method), request_header
    # Exactly the module's form: only the header's three texts, in field order.
    assert frame.body.startswith(frames.delimited(frames.request_header(service, version, method)))
    return request
