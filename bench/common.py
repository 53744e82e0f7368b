"""What the benchmark scripts share: running commands, the set-up and build,
and the figures of a process read from /proc. Imported by the scripts beside
it (bench/run, bench/library, bench/decoded, bench/track-info,
bench/large-writes); not a script of its own."""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORT_LOCK = "/tmp/tessavin-service-ports.lock"


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def output(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def install_packages(packages):
    """scripts/setup, then the Debian packages a benchmark needs besides."""
    run([os.path.join(ROOT, "scripts", "setup")])
    missing = [p for p in packages
               if "ok installed" not in subprocess.run(
                   ["dpkg-query", "-W", "-f=${Status}", p],
                   capture_output=True, text=True).stdout]
    if missing:
        log("Installing: " + " ".join(missing))
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        run(sudo + ["apt-get", "update", "-qq"])
        run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
            env=env, stdout=subprocess.DEVNULL)


def build():
    """The native preset's service binary."""
    run(["cmake", "--preset", "native"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "native", "--target", "TessavinServer"], cwd=ROOT,
        stdout=subprocess.DEVNULL)


def cache_root():
    """Where scripts/setup keeps the third-party builds and their sources."""
    if os.environ.get("TESSAVIN_DEPS_CACHE"):
        return os.environ["TESSAVIN_DEPS_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "tessavin-server")


def cpu_seconds(pids):
    """User plus system time the processes have used so far, their ended
    threads included."""
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / os.sysconf("SC_CLK_TCK")


def rss_kib(pids, field="VmRSS"):
    """A memory figure of /proc/PID/status (VmRSS, VmHWM), added up over the
    processes."""
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    total += int(line.split()[1])
    return total
