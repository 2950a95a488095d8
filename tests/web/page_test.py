#!/usr/bin/python3
"""The web page in a real browser: headless Chromium driven through Selenium.

The real program records the tests' sine source with --headless under a clock that starts at
13:59:30 on 5 March 2026, so that it writes one file before the hour switch and one after it,
and serves its page on a free loopback port. The browser runs in another time zone than the
recorder, as an engineer abroad would. At a desktop width and at a phone width it signs in,
finds both recordings on the day's timeline, plays from a click on the timeline, goes to a
clock time with "Ga naar tijd", and downloads a WAV clip across the hour switch whose length is
checked by decoding it; a title edited shows up in the find results, the edit's event shows at
the recorder's clock time, and a bad clip span gets its Dutch error on the page.

Usage: page_test.py <program> [--screenshots FOLDER]
PULSE_SERVER names the tests' sound server. Exit 77: skipped (no Chromium).
"""

import argparse
import datetime
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
RECORDER_ZONE = "Europe/Amsterdam"
BROWSER_ZONE = "America/New_York"
ACCOUNT, PASSWORD = "Redactie", "geheim-wachtwoord"
DAY = "2026-03-05"
# The recorder's clock starts here and runs on: half a minute of the 13:00 file, then 14:00.
FAKE_START = f"{DAY} 13:59:30"
SCREENS = {"desktop": (1280, 800, False), "phone": (390, 844, True)}


def fail(text):
    print(f"FAIL: {text}")
    sys.exit(1)


def skip_without_chromium():
    missing = [path for path in (CHROMIUM, CHROMEDRIVER) if not os.path.exists(path)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    if missing:
        print(f"SKIP: {', '.join(missing)} missing (scripts/install-deps.sh --test installs them)")
        sys.exit(SKIP)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def sine_device():
    """The number the recorder gives the tests' sine source: its place among the sources."""
    sources = subprocess.run(["pactl", "list", "short", "sources"], capture_output=True,
                             text=True, check=True).stdout.splitlines()
    for number, line in enumerate(sources):
        if line.split("\t")[1] == "vantor_sine":
            return number
    fail("no sine source on the tests' sound server")


def prepare(program, data, port):
    """A data folder: settings with the sine source and the web page, an admin's account made
    by --user-add, and every hour scheduled to the first preset (MP3)."""
    with open(os.path.join(data, "Vantor2026.ini"), "w", encoding="utf-8") as ini:
        ini.write(f"[Paths]\nRootFolder={data}/Opnames\nDatabase={data}/Vantor2026.sqlite\n"
                  f"[Audio]\nDevice={sine_device()}\nInput=0\n[Schedule]\nAutoRecord=1\n"
                  f"[Web]\nListen=127.0.0.1:{port}\n")
    # A first start makes the database, with its presets; nothing is scheduled yet.
    first = subprocess.Popen([program, "--headless", "--data-dir", data], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL,
                             env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
    wait_for("the new database", lambda: os.path.exists(os.path.join(data, "Vantor2026.sqlite")))
    time.sleep(1)
    first.terminate()
    first.wait(timeout=15)
    made = subprocess.run([program, "--user-add", ACCOUNT, "--role", "admin", "--data-dir", data],
                          input=PASSWORD + "\n", capture_output=True, text=True)
    if made.returncode != 0:
        fail(f"--user-add: {made.stdout}{made.stderr}")
    with sqlite3.connect(os.path.join(data, "Vantor2026.sqlite")) as db:
        db.executemany("INSERT OR REPLACE INTO schedule(day, hour, preset_id) VALUES (?, ?, 1)",
                       [(day, hour) for day in range(1, 8) for hour in range(24)])


def start_recorder(program, data, log):
    env = dict(os.environ, TZ=RECORDER_ZONE, LD_PRELOAD=FAKETIME, FAKETIME=f"@{FAKE_START}",
               FAKETIME_DONT_FAKE_MONOTONIC="1")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return subprocess.Popen([program, "--headless", "--data-dir", data], stdout=log,
                            stderr=subprocess.STDOUT, env=env)


def wait_for(what, check, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.2)
    fail(f"waited {seconds} s for {what}")


def recordings(data):
    with sqlite3.connect(os.path.join(data, "Vantor2026.sqlite")) as db:
        return db.execute("SELECT r.id, r.filename, t.start_at FROM recordings r "
                          "LEFT JOIN recording_times t ON t.recording_id = r.id "
                          "ORDER BY r.id").fetchall()


def browser(downloads, width, height, mobile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--mute-audio",
                 f"--window-size={width},{height}", "--lang=nl-NL"):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "mobile": mobile,
                            "deviceScaleFactor": 2 if mobile else 1})
    driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": BROWSER_ZONE})
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


class Page:
    """The page in one browser window, with the checks every screen width gets."""

    def __init__(self, driver, address, screen):
        self.driver, self.address, self.screen = driver, address, screen

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def element(self, css):
        return self.driver.find_element("css selector", css)

    def shown(self, css):
        return self.js("const e = document.querySelector(arguments[0]);"
                       "return !!e && !e.closest('[hidden]') && e.getClientRects().length > 0;",
                       css)

    def set_value(self, css, value):
        """Sets an input as the browser's own picker would and tells the page it changed."""
        self.js("const e = document.querySelector(arguments[0]); e.value = arguments[1];"
                "e.dispatchEvent(new Event('input', {bubbles: true}));"
                "e.dispatchEvent(new Event('change', {bubbles: true}));", css, value)

    def click(self, css):
        """Clicks an element scrolled to the middle of the window, clear of the sticky header."""
        found = self.element(css)
        self.js("arguments[0].scrollIntoView({block: 'center'});", found)
        found.click()

    def check(self, condition, text):
        if not condition:
            fail(f"{self.screen}: {text}")

    def sign_in(self):
        self.driver.get(self.address)
        wait_for("the sign-in form", lambda: self.shown("#login"))
        self.element("#login input[name=name]").send_keys(ACCOUNT.lower())
        self.element("#login input[name=password]").send_keys("fout-wachtwoord")
        self.click("#login button")
        wait_for("the refusal of a wrong password",
                 lambda: self.element("#login-error").text.strip())
        self.check(self.shown("#login") and not self.shown("#app"),
                   "a wrong password let the page in")
        password = self.element("#login input[name=password]")
        password.clear()
        password.send_keys(PASSWORD)
        self.click("#login button")
        wait_for("the page after signing in", lambda: self.shown("#app"))
        self.check(ACCOUNT in self.element("#who").text, f"#who is {self.element('#who').text!r}")
        wait_for("the status line", lambda: "MP3" in self.element("#status-format").text)
        # Signing in shows the recorder's today on the timeline; nothing else draws it until
        # the day is picked.
        wait_for("the recorder's day on the timeline", lambda: self.js(
            "return document.querySelectorAll('#timeline .hour').length;") == 24)

    def show_day(self, files):
        """Picks the day; the timeline is drawn anew for it, and the test waits for that drawing
        so that it never holds an element that the drawing replaces."""
        self.js("document.querySelectorAll('#timeline .hour').forEach(r => r.dataset.old = 1);")
        self.set_value("#day", DAY)
        bars = lambda: self.js(
            "return document.querySelector('#timeline .hour[data-old]') ? [] :"
            " [...document.querySelectorAll('#timeline .rec')].map(e => e.title);")
        wait_for("both recordings on the timeline", lambda: all(
            any(f in title for title in bars()) for f in files))
        hours = self.js("return document.querySelectorAll('#timeline .hour').length;")
        self.check(hours == 24, f"the day has {hours} hours on the timeline")
        for hour, name in ((13, files[0]), (14, files[1])):
            row = self.js("return [...document.querySelectorAll('#timeline .hour')]"
                          ".find(r => r.dataset.hour == arguments[0])"
                          ".querySelector('.rec').title;", hour)
            self.check(name in row, f"hour {hour} shows {row!r}, not {name}")

    def play_from_timeline(self, first_start):
        """Clicks the middle of the 13:00 recording's bar; the player starts there and plays."""
        from selenium.webdriver.common.action_chains import ActionChains

        # Found and measured in one script, and clicked where it lies rather than as an element,
        # so that a render of the timeline meanwhile leaves no stale element behind.
        left, rec_width, width, x, y = self.js(
            "const rec = [...document.querySelectorAll('#timeline .hour')]"
            ".find(r => r.dataset.hour == 13).querySelector('.rec');"
            "rec.scrollIntoView({block: 'center'});"
            "const r = rec.getBoundingClientRect();"
            "const b = rec.parentElement.getBoundingClientRect();"
            "return [r.left - b.left, r.width, b.width, Math.round(r.left + r.width / 2),"
            " Math.round(r.top + r.height / 2)];")
        clicker = ActionChains(self.driver)
        clicker.w3c_actions.pointer_action.move_to_location(x, y).click()
        clicker.perform()
        player = "document.getElementById('player')"
        wait_for("playback of the 13:00 file", lambda: self.js(
            f"return !{player}.paused && {player}.src.endsWith('/api/recordings/1/audio');"))
        # The moment under the click, as the bar places it on its hour.
        clicked = datetime.datetime.fromisoformat(f"{DAY}T13:00:00+01:00") + datetime.timedelta(
            seconds=3600 * (left + rec_width / 2) / width)
        expected = (clicked - first_start).total_seconds()
        began = self.js(f"return {player}.currentTime;")
        self.check(abs(began - expected) < 3600 / width + 1,
                   f"playback began at {began:.1f} s, the click was at {expected:.1f} s")
        wait_for("the audio element's time to advance",
                 lambda: self.js(f"return {player}.currentTime;") > began + 1.5)
        clock = self.element("#clock").text
        self.check(clock.startswith("13:59:"), f"the clock heard shows {clock!r}")
        self.check("05032026131" in self.element("#playing").text,
                   f"the player names {self.element('#playing').text!r}")

    def go_to_time(self, first_start):
        self.set_value("#goto-time", "13:59:40")
        self.click("#goto")
        expected = (datetime.datetime.fromisoformat(f"{DAY}T13:59:40+01:00") -
                    first_start).total_seconds()
        wait_for("the seek of Ga naar tijd", lambda: abs(
            self.js("return document.getElementById('player').currentTime;") - expected) < 1.0)
        wait_for("the clock heard at 13:59:4x",
                 lambda: self.element("#clock").text.startswith("13:59:4"))

    def edit_and_find(self):
        title = f"Interview {self.screen}"
        self.set_value("#edit-title", title)
        self.click("#save")
        wait_for("the saved title", lambda: self.element("#edit-state").text == "Opgeslagen.")
        self.check(title in self.element("#playing").text, "the player names no new title")
        self.set_value("#find input[name=q]", title)
        self.click("#find button")
        wait_for("the edited title among the results",
                 lambda: title in self.element("#results").text)
        line = self.element("#results li").text
        # The sine source delivers in 2-second bursts, so the audio's own start may lie up to
        # 2 s before the scheduled start.
        self.check("5-3-2026 13:59:" in line, f"a result shows its start as {line!r}")
        # The edit's event at the recorder's clock time, some minutes past 14:00 there.
        self.click("#events-refresh")
        edited = lambda: self.js(
            "return [...document.querySelectorAll('#event-list li')]"
            ".map(e => e.textContent).find(t => t.includes('gewijzigd door')) || '';")
        wait_for("the edit among the events", edited)
        self.check(edited().startswith("5-3-2026 14:0"), f"the edit's event reads {edited()!r}")

    def clip_answered(self):
        """Whether the clip form has its answer: the page shows a text of its own while the clip
        is made, with the button off until the answer came."""
        return self.element("#clip-state").text and self.element("#clip-button").is_enabled()

    def download_clip(self, downloads):
        """A WAV clip across the hour switch: exactly the 20 seconds asked for."""
        for name in os.listdir(downloads):
            os.remove(os.path.join(downloads, name))
        self.set_value("#clip input[name=from]", f"{DAY}T14:00:10")
        self.set_value("#clip input[name=to]", f"{DAY}T13:59:50")
        self.click("#clip button")
        wait_for("the clip's refusal on the page", self.clip_answered)
        self.check("omgekeerd" in self.element("#clip-state").text,
                   f"a span that ends before it begins: {self.element('#clip-state').text!r}")
        self.set_value("#clip input[name=from]", f"{DAY}T13:59:50")
        self.set_value("#clip input[name=to]", f"{DAY}T14:00:10")
        self.js("document.querySelector('#clip select').value = 'wav';")
        self.click("#clip button")
        clip = wait_for("the downloaded clip", lambda: [
            n for n in os.listdir(downloads) if n.endswith(".wav")], seconds=60)
        with wave.open(os.path.join(downloads, clip[0])) as audio:
            seconds = audio.getnframes() / audio.getframerate()
        self.check(seconds == 20.0, f"the clip {clip[0]} lasts {seconds} s, not 20")
        manifest = wait_for("the manifest's link", lambda: self.js(
            "const a = document.querySelector('#clip-state a'); return a && a.href;"))
        body = self.js("return fetch(arguments[0]).then(r => r.text());", manifest)
        made = json.loads(body)
        self.check(made["clip"].get("sha256") and made.get("made_by") == ACCOUNT,
                   f"the manifest reads {body[:200]!r}")


def run(program, screenshots):
    skip_without_chromium()
    if not os.environ.get("PULSE_SERVER"):
        fail("PULSE_SERVER names no sound server")
    if not os.path.exists(FAKETIME):
        fail(f"{FAKETIME} is missing (package faketime)")
    work = tempfile.mkdtemp(prefix="vantor-page-")
    recorder = None
    try:
        data, downloads = os.path.join(work, "data"), os.path.join(work, "downloads")
        os.makedirs(data)
        os.makedirs(downloads)
        port = free_port()
        prepare(program, data, port)
        log = open(os.path.join(work, "recorder.log"), "w")
        recorder = start_recorder(program, data, log)
        files = ("05032026131.mp3", "05032026141.mp3")
        rows = wait_for("both hours' recordings", lambda: (
            lambda r: r if len(r) == 2 and all(row[2] for row in r) else None)(recordings(data)),
            seconds=60)
        if [row[1] for row in rows] != list(files):
            fail(f"the recordings are {rows}")
        first_start = datetime.datetime.fromisoformat(rows[0][2])
        # Some seconds into the 14:00 file, so that the clip has audio on both sides.
        time.sleep(12)
        for screen, (width, height, mobile) in SCREENS.items():
            driver = browser(downloads, width, height, mobile)
            try:
                page = Page(driver, f"http://127.0.0.1:{port}/", screen)
                page.sign_in()
                page.show_day(files)
                page.play_from_timeline(first_start)
                page.go_to_time(first_start)
                page.edit_and_find()
                page.download_clip(downloads)
                if screenshots:
                    page.js("document.getElementById('player').pause();"
                            "window.scrollTo(0, 0);")
                    driver.save_screenshot(os.path.join(screenshots, f"web-{screen}.png"))
            finally:
                driver.quit()
            print(f"{screen} {width}x{height}: signed in, day, play, Ga naar tijd, edit, find, "
                  "clip")
        recorder.terminate()
        if recorder.wait(timeout=15) != 0:
            fail(f"the recorder ended with {recorder.returncode}")
        recorder = None
    except SystemExit:
        if recorder:
            log.flush()
            print(open(os.path.join(work, "recorder.log")).read())
        raise
    finally:
        if recorder:
            recorder.kill()
            recorder.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--screenshots", help="folder for web-desktop.png and web-phone.png")
    args = parser.parse_args()
    run(os.path.abspath(args.program), args.screenshots and os.path.abspath(args.screenshots))


if __name__ == "__main__":
    main()
