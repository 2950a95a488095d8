#!/usr/bin/env python3
"""Listeners of the recording being made, over the web API.

Usage: listeners.py PORT USER PASSWORD CLIENTS UNTIL BYTES_PER_SECOND

Waits for the newest recording (which also gets the credential checked once), prints its id,
then runs CLIENTS threads until the moment UNTIL (seconds since the epoch): each asks once a
second, on a kept-alive connection with HTTP Basic, for the next second of the recording's audio
as a byte range, as a player fetches what it plays. The threads start spread over the first
second. At the end it prints: ranges answered with 206 and all their bytes, other answers (a
wrong status, or a part other than the one asked for), requests that failed at the connection,
and refusals (416) of a range that starts where the file ends, nothing of it made yet.
"""
import base64
import http.client
import json
import sys
import threading
import time

# A WAV file's audio begins after its 44-byte header.
HEADER_BYTES = 44


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    clients, until, per_second = int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6])
    auth = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()

    recording = None
    for _ in range(100):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("GET", "/api/recordings?limit=1", headers={"Authorization": auth})
        answer = conn.getresponse()
        found = json.loads(answer.read()).get("recordings", []) if answer.status == 200 else []
        conn.close()
        if found:
            recording = found[0]["id"]
            break
        time.sleep(0.1)
    if recording is None:
        sys.exit("no recording to listen to")
    print(recording, flush=True)

    path = f"/api/recordings/{recording}/audio"
    lock = threading.Lock()
    counts = {"ranges": 0, "bytes": 0, "other": 0, "failed": 0, "ahead": 0}
    stop_at = time.monotonic() + until - time.time()

    def listen(number):
        conn = None
        position = HEADER_BYTES
        due = time.monotonic() + number / clients
        while due < stop_at:
            time.sleep(max(0.0, due - time.monotonic()))
            due += 1.0
            outcome, size = "failed", 0
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                end = position + per_second - 1
                conn.request("GET", path, headers={"Authorization": auth,
                                                   "Range": f"bytes={position}-{end}"})
                answer = conn.getresponse()
                size = len(answer.read())
                outcome = answered(answer, position)
            except (OSError, http.client.HTTPException):
                if conn is not None:
                    conn.close()
                conn = None
            with lock:
                counts[outcome] += 1
                counts["bytes"] += size if outcome == "ranges" else 0
            if outcome == "ranges":
                position += size

    threads = [threading.Thread(target=listen, args=(n,)) for n in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(counts["ranges"], counts["bytes"], counts["other"], counts["failed"], counts["ahead"],
          flush=True)


def answered(answer, position):
    """How an answer to a range from position on counts: "ranges" for that part, "ahead" for a
    refusal of a file that ends there, "other" for anything else."""
    content_range = answer.getheader("Content-Range", "")
    if answer.status == 206 and content_range.startswith(f"bytes {position}-"):
        return "ranges"
    if answer.status == 416 and content_range == f"bytes */{position}":
        return "ahead"
    return "other"


if __name__ == "__main__":
    main()
