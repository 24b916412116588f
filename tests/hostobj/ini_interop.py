"""INI files: what the script tool writes reads back in Python's configparser, what configparser
writes reads back in the script tool, and two script processes writing one file at once lose
nothing."""
import configparser
import os
import shutil
import subprocess
import sys

KELPO = os.environ["KELPO"]
WORK = os.environ["WORK"]


def run_script(source, *args):
    path = os.path.join(WORK, "script.kps")
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)
    env = dict(os.environ, HOME=os.path.join(WORK, "home"), TMPDIR=WORK)
    done = subprocess.run([KELPO, "run", path, *args], capture_output=True, text=True, env=env,
                          timeout=60)
    if done.returncode != 0:
        sys.exit(f"kelpo failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def check(what, got, want):
    if got != want:
        sys.exit(f"{what}: got {got!r}, want {want!r}")


def ours_read_by_configparser():
    path = os.path.join(WORK, "ours.ini")
    entries = [
        ("General", "Name", "Kelpo projector"),
        ("General", "Width", "640"),
        ("General", "Empty", ""),
        ("General", "Percent", "100% sure; not a comment"),
        ("Pfade", "Verzeichnis", "/home/jörg/Übung"),
        ("Pfade", "Windows", "C:\\Program Files\\Kelpo"),
        ("With Spaces", "Key With Spaces", "a = b"),
    ]
    lines = [f'ini.writeString({s!r}, {k!r}, {v!r});' for s, k, v in entries]
    # Writing a key again replaces it in place; deleting leaves no trace.
    lines += ['ini.writeString("general", "WIDTH", "800");',
              'ini.writeString("General", "Gone", "x");',
              'ini.deleteKey("GENERAL", "gone");',
              'ini.writeString("Dropped", "k", "v");',
              'ini.deleteSection("dropped");']
    run_script("var ini = new INI(ARGV[0]);\n" + "\n".join(lines) + "\n", path)
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    want = {}
    for s, k, v in entries:
        want.setdefault(s, {})[k] = "800" if k == "Width" else v
    got = {s: dict(parser[s]) for s in parser.sections()}
    check("configparser reading our file", got, want)


def theirs_read_by_us():
    path = os.path.join(WORK, "theirs.ini")
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser["DEFAULT"] = {"Shared": "from default"}
    parser["Window"] = {"Width": "1024", "Title": "Kelpo: the projector", "Empty": ""}
    parser["Ünïcode Säction"] = {"Schlüssel": "Wert mit Ümlaut", "Path": r"C:\Kelpo\bin"}
    parser["Numbers"] = {"Negative": "-17", "Big": "123456789012"}
    with open(path, "w", encoding="utf-8") as f:
        parser.write(f)
    out = run_script("""
var ini = new INI(ARGV[0]);
trace(ini.getSectionNames().join("|"));
trace(ini.getString("window", "WIDTH") + "|" + ini.getString("Window", "title") + "|[" +
      ini.getString("WINDOW", "Empty") + "]|" + ini.getString("Window", "Shared"));
trace(ini.getString("ÜNÏCODE SÄCTION", "schlüssel") + "|" + ini.getString("Ünïcode Säction", "path"));
trace(ini.getInt("numbers", "negative") + "|" + ini.getInt("Numbers", "Big"));
trace(ini.getSection("DEFAULT").join("|"));
""", path)
    check("our reading of configparser's file", out.splitlines(), [
        "DEFAULT|Window|Ünïcode Säction|Numbers",
        "1024|Kelpo: the projector|[]|key not found",
        r"Wert mit Ümlaut|C:\Kelpo\bin",
        "-17|123456789012",
        "Shared=from default",
    ])
    # A write of ours keeps their file readable to them, with their keys as they were.
    run_script('new INI(ARGV[0]).writeString("Window", "Height", "768");', path)
    again = configparser.ConfigParser(interpolation=None, strict=True)
    again.optionxform = str
    with open(path, encoding="utf-8") as f:
        again.read_file(f)
    check("their file after our write", dict(again["Window"]),
          {"Shared": "from default", "Width": "1024", "Title": "Kelpo: the projector",
           "Empty": "", "Height": "768"})


def two_writers_at_once():
    """Two processes writing keys of one file at the same time lose none of them."""
    path = os.path.join(WORK, "shared.ini")
    script = os.path.join(WORK, "writer.kps")
    with open(script, "w") as f:
        f.write("""var ini = new INI(ARGV[0]);
for (var i = 0; i < 60; i++)
    if (!ini.writeString(ARGV[1], "Key" + i, "" + i)) trace("write " + i + " failed");
""")
    env = dict(os.environ, HOME=os.path.join(WORK, "home"))
    writers = [subprocess.Popen([KELPO, "run", script, path, name], stdout=subprocess.PIPE,
                                text=True, env=env) for name in ("First", "Second")]
    for w in writers:
        out, _ = w.communicate(timeout=120)
        if w.returncode != 0 or out:
            sys.exit(f"a writer failed: {out}")
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    for name in ("First", "Second"):
        check(f"keys of {name}", len(parser[name]), 60)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "home"))
    ours_read_by_configparser()
    theirs_read_by_us()
    two_writers_at_once()
    print("ini interop: ok")


main()
