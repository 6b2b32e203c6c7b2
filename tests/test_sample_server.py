"""The sample terminal as a program: scripts/sample-terminal.sh serves every module process
that connects on a folder, whatever its interpreter, until SIGINT or SIGTERM, and holds the
folder alone; from a tree it cannot write it keeps its generated classes in the user's
cache, or says in one line that it cannot. The runner of scripts/run-main.sh runs a script
to its end in the interpreter it is given, in the folder run-main was started from, and
counts what it answered by method."""
import contextlib
import os
import pathlib
import queue
import shutil
import signal
import socket
import subprocess
import tempfile
import textwrap
import threading

import pytest

from terminal import sample_server
from terminal.peer import READ_PIPE, WRITE_PIPE
from terminal.scenario import BUILD_DIR, PYTHON, ROOT, scenario  # noqa: F401 - a fixture

SERVER = ROOT / "scripts" / "sample-terminal.sh"
TIMEOUT = 30
NOT_CONNECTED = "调用接口失败，尚未连接到TVX！"
DISCONNECTED = "调用接口失败，和TVX断开连接！"
LOCK = sample_server.LOCK_NAME
# The user a server runs as when the test, run as root, needs one that permissions stop.
OTHER_USER = 65534


class Server:
    """scripts/sample-terminal.sh on a folder; threads read its output, so every wait on it
    has a time-out."""

    def __init__(self, pipe_dir, script=SERVER, env=None, **options):
        """`script`: the sample-terminal.sh of another tree; `env`: variables set for it
        (None: left out); `options`: the Popen's (the user it runs as)."""
        self.pipe_dir = pipe_dir
        env = {k: v for k, v in dict(os.environ, TAVRIX_PIPE_DIR=pipe_dir, **(env or {})).items() if v is not None}
        # The script execs the server: this pid is the server's own.
        self.process = subprocess.Popen(["bash", str(script)], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, encoding="utf-8", **options)
        self._lines = queue.Queue()
        self._stderr = []
        self._readers = [threading.Thread(target=self._read, args=(self.process.stdout, self._lines.put)),
                         threading.Thread(target=self._read, args=(self.process.stderr, self._stderr.append))]
        for reader in self._readers:
            reader.daemon = True
            reader.start()

    @staticmethod
    def _read(stream, keep):
        for line in stream:
            keep(line.rstrip("\n"))
        keep(None)

    @property
    def pid(self):
        return self.process.pid

    def read_line(self, timeout=TIMEOUT):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no line from the server in {timeout} s") from None
        assert line is not None, f"the server ended:\n{self.stderr()}"
        return line

    def wait_serving(self):
        assert self.read_line() == \
            f"sample-terminal: serving the sample terminal in {self.pipe_dir} (Ctrl-C or SIGTERM ends it)"
        return self

    def stderr(self):
        return "\n".join(line for line in self._stderr if line is not None)

    def end(self, signum=None, timeout=TIMEOUT):
        """(exit status, the rest of its standard output as lines), once it has ended (sent
        `signum` first, when given)."""
        if signum is not None:
            self.process.send_signal(signum)
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the server did not end in {timeout} s") from None
        for reader in self._readers:
            reader.join(timeout)
        rest = []
        while (line := self._lines.get_nowait()) is not None:
            rest.append(line)
        return status, rest

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(TIMEOUT)


@pytest.fixture
def pipe_dir():
    # Short, under /tmp: a Unix socket's path has room for 107 bytes.
    folder = tempfile.mkdtemp(prefix="tvx-serve-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def servers():
    """servers(pipe_dir) -> a Server started on it; any left running is killed at the end."""
    started = []

    def start(folder, *args, **kwargs):
        started.append(Server(folder, *args, **kwargs))
        return started[-1]

    yield start
    for server in started:
        server.kill()


def file_ids(folder):
    """Each file of the folder by name: which file it is."""
    ids = {}
    for name in os.listdir(folder):
        status = os.lstat(os.path.join(folder, name))
        ids[name] = (status.st_dev, status.st_ino)
    return ids


# A venv script: what it imports, an answer, then one more each time the test lets it go on.
VENV_SCRIPT = '''
    import tavrix_native as tn
    print(tn.__file__)
    print(tn.get_trading_days("SSE", "2024-01-02", "2024-01-05"))
    input()
    print(tn.get_stock_info(["SZSE.000001"])[0].name)
    input()
    try:
        tn.get_trading_days("SSE", "2024-01-02", "2024-01-05")
    except ValueError as failure:
        print(failure)
'''
SECOND_SCRIPT = '''
    import tavrix_native as tn
    print(tn.get_future_info(["SHFE.rb2405"])[0].name, tn.get_trading_days("SSE", "2024-01-08", "2024-01-09"))
'''


def test_a_venv_script_and_a_second_process_are_served_at_once_until_sigterm(venv, pipe_dir, servers, scenario):
    server = servers(pipe_dir).wait_serving()
    assert sorted(os.listdir(pipe_dir)) == sorted([LOCK, READ_PIPE, WRITE_PIPE])
    first = scenario(VENV_SCRIPT, pipe_dir=pipe_dir, python=venv / "bin" / "python")
    assert first.read_line().startswith(str(venv) + os.sep)
    first.expect_line("[20240102, 20240103, 20240104, 20240105]")
    # Another process, Debian's interpreter with the build's module, while the first stays.
    second = scenario(SECOND_SCRIPT, pipe_dir=pipe_dir).finish(TIMEOUT)
    assert (second.returncode, second.stdout) == (0, "螺纹钢2405 [20240108, 20240109]\n"), second.stderr
    first.send()
    first.expect_line("示例银行")

    status, rest = server.end(signal.SIGTERM)
    assert (status, rest) == (0, ["sample-terminal: stopped, its sockets removed; it answered 4 requests: "
                                  "2 GetTradingDays, 1 GetFutureInfo, 1 GetStockInfo"]), server.stderr()
    assert os.listdir(pipe_dir) == []
    # The first process's link ended with the server.
    first.send()
    assert first.read_line() in (NOT_CONNECTED, DISCONNECTED)
    assert first.finish(TIMEOUT).returncode == 0


def test_sockets_left_by_a_killed_server_are_taken_over(pipe_dir, servers, scenario):
    servers(pipe_dir).wait_serving().kill()
    assert sorted(os.listdir(pipe_dir)) == sorted([LOCK, READ_PIPE, WRITE_PIPE])
    server = servers(pipe_dir).wait_serving()
    with open(os.path.join(pipe_dir, LOCK), encoding="ascii") as lock:
        assert lock.read() == f"{server.pid}\n"
    result = scenario('import tavrix_native as tn; print(tn.get_trading_days("SSE", "2024-01-08", "2024-01-08"))',
                      pipe_dir=pipe_dir).finish(TIMEOUT)
    assert result.stdout == "[20240108]\n", result.stderr
    status, _ = server.end(signal.SIGINT)
    assert status == 0, server.stderr()
    assert os.listdir(pipe_dir) == []


def occupy(what, pipe_dir, servers, stack):
    """Puts `what` into the folder (`stack` closes what must be closed); the refusal it
    gives a server started after it."""
    if what == "a serving sample terminal":
        pid = servers(pipe_dir).wait_serving().pid
        return (f"another sample terminal serves {pipe_dir} already; stop it first "
                f"(pid {pid}: Ctrl-C in its shell, or kill {pid})")
    if what == "a listening socket":
        path = os.path.join(pipe_dir, WRITE_PIPE)
        listener = stack.enter_context(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM))
        listener.bind(path)
        listener.listen(8)
        return f"a terminal already listens on {path}"
    path = os.path.join(pipe_dir, READ_PIPE)
    with open(path, "w", encoding="utf-8") as file:
        file.write("not a socket\n")
    return f"{path} is there and is not a socket"


@pytest.mark.parametrize("what", ["a serving sample terminal", "a listening socket", "a file"])
def test_a_second_server_refuses_a_folder_in_use_and_leaves_it_as_it_was(what, pipe_dir, servers, scenario):
    with contextlib.ExitStack() as stack:
        refusal = occupy(what, pipe_dir, servers, stack)
        before = file_ids(pipe_dir)
        second = servers(pipe_dir)
        assert second.end() == (1, [])
        assert second.stderr() == f"sample-terminal: {refusal}; this one is not started"
        assert file_ids(pipe_dir) == before
    if what == "a serving sample terminal":
        result = scenario('import tavrix_native as tn; print(tn.get_stock_info(["SSE.600000"])[0].name)',
                          pipe_dir=pipe_dir).finish(TIMEOUT)
        assert result.stdout == "样本发展\n", result.stderr


@pytest.fixture
def unwritable_tree():
    """(a copy of the files sample-terminal.sh runs, the Popen options of a server that
    cannot write it, folders(n) -> n folders that server can write). As root (whom
    permission bits do not stop) the copy is root's and the server runs as another user;
    otherwise the copy has no write permission."""
    tree = pathlib.Path(tempfile.mkdtemp(prefix="tvx-tree-"))
    made = []
    for part in ("scripts/sample-terminal.sh", "tests/terminal", "tests/proto"):
        (tree / part).parent.mkdir(parents=True, exist_ok=True)
        if (ROOT / part).is_dir():
            shutil.copytree(ROOT / part, tree / part, ignore=shutil.ignore_patterns("generated", "__pycache__"))
        else:
            shutil.copy(ROOT / part, tree / part)
    folders = [tree, *(path for path in tree.rglob("*") if path.is_dir())]
    as_root = os.geteuid() == 0
    for folder in folders:
        os.chmod(folder, 0o755 if as_root else 0o555)
    options = dict(user=OTHER_USER, group=OTHER_USER, extra_groups=[]) if as_root else {}

    def writable(count):
        for _ in range(count):
            made.append(tempfile.mkdtemp(prefix="tvx-own-"))
            if as_root:
                os.chown(made[-1], OTHER_USER, OTHER_USER)
        return made[-count:]

    yield tree, options, writable
    for folder in folders:
        os.chmod(folder, 0o755)
    for folder in [tree, *made]:
        shutil.rmtree(folder, ignore_errors=True)


@pytest.mark.parametrize("cache", [None, "XDG_CACHE_HOME", "HOME"])
def test_a_tree_it_cannot_write_is_served_with_the_users_cache_or_refused_in_one_line(cache, unwritable_tree,
                                                                                      servers):
    # The generated message classes go to the user's cache (XDG_CACHE_HOME, else ~/.cache);
    # where it can write neither there nor in the tree, one line says so.
    tree, options, writable = unwritable_tree
    pipe_dir, folder = writable(2)
    env = {"HOME": str(tree), "XDG_CACHE_HOME": None}
    if cache is not None:
        env[cache] = folder
    server = servers(pipe_dir, tree / "scripts" / "sample-terminal.sh", env=env, cwd=str(tree), **options)
    generated = tree / "tests" / "terminal" / "generated"
    if cache is None:
        assert server.end() == (1, [])
        lines = server.stderr().splitlines()
        assert len(lines) == 1, lines
        assert lines[0].startswith(
            f"sample-terminal: cannot write the message classes generated from {tree}/tests/proto into {generated} "
            f"(Permission denied) nor into {tree}/.cache/tavrix_native/generated-"), lines
        assert lines[0].endswith(
            " (Permission denied); set XDG_CACHE_HOME to a folder this user can write; this one is not started"), lines
    else:
        server.wait_serving()
        base = pathlib.Path(folder) if cache == "XDG_CACHE_HOME" else pathlib.Path(folder) / ".cache"
        assert len(list(base.glob("tavrix_native/generated-*/market_pb2.py"))) == 1, list(base.rglob("*"))
        status, _ = server.end(signal.SIGTERM)
        assert status == 0, server.stderr()
    assert not generated.exists()


@pytest.mark.skipif(os.geteuid() != 0, reason="connecting as another user needs root")
def test_a_process_of_another_user_is_refused(pipe_dir, servers):
    server = servers(pipe_dir).wait_serving()
    # Let the other user reach the sockets: the refusal must be the server's own.
    os.chmod(pipe_dir, 0o755)
    for name in (WRITE_PIPE, READ_PIPE):
        os.chmod(os.path.join(pipe_dir, name), 0o777)
    client = textwrap.dedent(f'''
        import socket
        incoming, outgoing = socket.socket(socket.AF_UNIX), socket.socket(socket.AF_UNIX)
        incoming.connect({os.path.join(pipe_dir, WRITE_PIPE)!r})
        outgoing.connect({os.path.join(pipe_dir, READ_PIPE)!r})
        incoming.settimeout({TIMEOUT})
        print(incoming.recv(1))
    ''')
    run = subprocess.run([PYTHON, "-c", client], user=OTHER_USER, group=OTHER_USER, extra_groups=[], cwd=pipe_dir,
                         capture_output=True, text=True, timeout=TIMEOUT)
    assert (run.returncode, run.stdout) == (0, "b''\n"), run.stderr
    status, _ = server.end(signal.SIGTERM)
    assert status == 0
    assert server.stderr().splitlines() == [
        f"sample-terminal: refused a connection to {name} of uid 65534: it serves uid 0 and root only"
        for name in (WRITE_PIPE, READ_PIPE)]


def run_runner(script, tmp_path, *options):
    """(exit status, lines) of the runner of run-main.sh on a script text."""
    path = tmp_path / "script.py"
    path.write_text(textwrap.dedent(script), encoding="utf-8")
    run = subprocess.run([PYTHON, "-E", "-m", "terminal.sample_server", *options, str(path)], cwd=str(ROOT / "tests"),
                         env=dict(os.environ, TAVRIX_BUILD_DIR=str(BUILD_DIR)), capture_output=True, text=True,
                         encoding="utf-8", timeout=120)
    return run.returncode, run.stdout.splitlines(), run.stderr


def test_the_closing_line_counts_the_requests_by_method(tmp_path):
    status, lines, stderr = run_runner('''
        import tavrix_native as tn
        for _ in range(300):
            tn.get_trading_days("SSE", "2024-01-02", "2024-01-05")
        tn.get_stock_info(["SZSE.000001"])
        tn.subscribe_topic("RtDayData", "")
        tn.unsubscribe_topic("RtDayData", "")
        tn.get_stock_info(["SSE.600000"])
        print("done")
    ''', tmp_path)
    assert status == 0, stderr
    assert lines == ["done", "-- the test terminal answered 302 requests and 3 subscription frames: "
                             "300 GetTradingDays, 2 GetStockInfo"]


def test_the_runner_gives_the_script_no_time_limit(tmp_path, monkeypatch, capsys):
    # A script of the user's may run for hours: the runner waits for its end, whatever it
    # takes (a script of 150 s was run by hand through run-main.sh).
    given = []
    run = subprocess.run

    def recorded(*args, **kwargs):
        given.append(kwargs)
        return run(*args, **kwargs)

    monkeypatch.setattr(sample_server.subprocess, "run", recorded)
    script = tmp_path / "script.py"
    script.write_text("import tavrix_native as tn\nprint(tn.get_trading_days('SSE', '2024-01-02', '2024-01-02'))\n")
    assert sample_server.run_script(script, build_dir=BUILD_DIR) == 0
    assert len(given) == 1 and "timeout" not in given[0], given
    assert capsys.readouterr().out.endswith("-- the test terminal answered 1 request: 1 GetTradingDays\n")


@pytest.mark.skipif(bool(os.environ.get("TAVRIX_SANITIZED")), reason="the sanitizer run's build is not one to install")
def test_run_main_runs_the_script_in_the_interpreter_python_names(venv, tmp_path):
    script = tmp_path / "where.py"
    script.write_text("import tavrix_native as tn\nprint(tn.__file__)\nprint(len(tn.get_all_account()))\n")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(PYTHON=str(venv / "bin" / "python"))
    run = subprocess.run(["bash", str(ROOT / "scripts" / "run-main.sh"), str(script)], cwd=str(tmp_path), env=env,
                         capture_output=True, text=True, encoding="utf-8", timeout=120)
    assert run.returncode == 0, f"{run.stdout}\n{run.stderr}"
    lines = run.stdout.splitlines()
    # Nothing is built: the first line is the runner's own.
    assert lines[0] == f"== {script} against the sample terminal, run by {venv / 'bin' / 'python'}"
    assert lines[1].startswith(str(venv) + os.sep) and lines[2] == "1"
    assert lines[-1] == f"run-main: {script} ran to its end against the sample terminal: OK"


def test_run_main_runs_the_script_in_the_folder_it_is_started_from(tmp_path):
    # A relative script path and a relative PYTHON, both taken from the user's folder; the
    # script runs there, so what it writes under a relative name lands there.
    for folder in ("bin", "mine", "work"):
        (tmp_path / folder).mkdir()
    (tmp_path / "bin" / "python").symlink_to(PYTHON)
    (tmp_path / "mine" / "writer.py").write_text(textwrap.dedent("""\
        import os
        import tavrix_native as tn
        print(os.getcwd())
        with open("accounts.txt", "w") as out:
            out.write(str(len(tn.get_all_account())))
    """), encoding="utf-8")
    env = dict(os.environ, PYTHON="../bin/python", PYTHONPATH=str(BUILD_DIR))
    run = subprocess.run(["bash", str(ROOT / "scripts" / "run-main.sh"), "../mine/writer.py"],
                         cwd=str(tmp_path / "work"), env=env, capture_output=True, text=True, encoding="utf-8",
                         timeout=120)
    assert run.returncode == 0, f"{run.stdout}\n{run.stderr}"
    script = tmp_path / "mine" / "writer.py"
    assert run.stdout.splitlines() == [
        f"== {script} against the sample terminal, run by {tmp_path / 'bin' / 'python'}", str(tmp_path / "work"),
        "-- the test terminal answered 1 request: 1 GetAccountInfoByUser",
        f"run-main: {script} ran to its end against the sample terminal: OK"]
    assert (tmp_path / "work" / "accounts.txt").read_text(encoding="utf-8") == "1"
