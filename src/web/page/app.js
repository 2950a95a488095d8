"use strict";
// The recorder's web page: signs in, shows the run, a day's timeline, finds, plays, clips and,
// for admins, the events, all through the API under /api/ (see docs/api.md). Clock times are
// the recorder's own, read from the offset every time of the API carries: a browser in another
// time zone shows and asks the times the files were recorded at.

const $ = (id) => document.getElementById(id);
const HourMs = 3600000;
let account = null;
let current = null; // the recording in the player
let shownDay = null; // the coverage of the day on the timeline
const cursors = { results: null, events: null }; // where the next page of each list begins

// A request to the API; a refusal becomes an Error with the server's Dutch text, and a missing
// sign-in shows the sign-in form.
async function request(path, options = {}) {
  options.headers = Object.assign({ "X-Requested-With": "fetch" }, options.headers || {});
  const reply = await fetch(path, options);
  if (reply.ok) return reply;
  const body = reply.headers.get("Content-Type")?.startsWith("application/json") ? await reply.json() : null;
  if (reply.status === 401 && path !== "/api/login") showLogin();
  throw new Error(body?.error || `${reply.status} ${reply.statusText}`);
}

async function api(path, options) { return (await request(path, options)).json(); }

function sendJson(method, body) {
  return { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
}

function showError(error) {
  $("error").textContent = error ? error.message : "";
  $("error").hidden = !error;
}

// Runs Work, showing what went wrong instead of failing silently.
async function guarded(work) {
  try { await work(); } catch (e) { showError(e); }
}

const pad = (n) => String(n).padStart(2, "0");

// The offset from UTC in milliseconds of an API time such as "2026-03-05T14:00:00.000+01:00".
function offsetOf(text) {
  const found = /([+-])(\d\d):(\d\d)$/.exec(text);
  return found ? (found[1] === "-" ? -1 : 1) * (Number(found[2]) * 60 + Number(found[3])) * 60000 : 0;
}

// The recorder's clock at Ms, with its offset Offset: a Date whose UTC fields show it.
const recorderClock = (ms, offset) => new Date(ms + offset);
const timeText = (d) => `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
const dateValue = (d) => `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
const startMs = (rec) => Date.parse(rec.start);
// How far the recorder's clock runs ahead of this browser's, from the latest status: a running
// recording ends "now" as the recorder counts it, whatever the browser's clock says.
let recorderAhead = 0;
const recorderNow = () => Date.now() + recorderAhead;
const endMs = (rec) => (rec.end ? Date.parse(rec.end) : recorderNow());
const holds = (rec, ms) => startMs(rec) <= ms && ms < endMs(rec);

// An API time as the recorder's clock showed it: "5-3-2026 13:59:30".
function momentText(text) {
  const d = recorderClock(Date.parse(text), offsetOf(text));
  return `${d.getUTCDate()}-${d.getUTCMonth() + 1}-${d.getUTCFullYear()} ${timeText(d)}`;
}

// The recorder's clock heard in the player, or null.
function clockHeard() {
  if (!current) return null;
  return recorderClock(startMs(current) + $("player").currentTime * 1000, offsetOf(current.start));
}

function showLogin() {
  account = null;
  current = null;
  $("player").removeAttribute("src");
  $("player").load();
  $("app").hidden = true; $("logout").hidden = true; $("login").hidden = false; $("who").textContent = "";
  for (const list of ["timeline", "results", "event-list"]) $(list).replaceChildren();
}

function showApp(who) {
  account = who;
  showError(null);
  $("login").hidden = true; $("app").hidden = false; $("logout").hidden = false;
  $("who").textContent = `${who.name} (${who.role_name})`;
  $("edit").hidden = !who.may_edit;
  $("events").hidden = !who.may_see_events;
  refreshStatus();
  guarded(async () => {
    if (!$("day").value) {
      // The recorder's today, which may not be the browser's.
      const status = await api("/api/status");
      recorderAhead = Date.parse(status.now) - Date.now();
      $("day").value = dateValue(recorderClock(Date.parse(status.now), offsetOf(status.now)));
    }
    await showDay();
  });
  find(false);
  if (who.may_see_events) showEvents(false);
}

async function refreshStatus() {
  if (!account || document.hidden) return;
  await guarded(async () => {
    const s = await api("/api/status");
    recorderAhead = Date.parse(s.now) - Date.now();
    $("status-file").textContent = s.recording ? `Neemt op: ${s.file}` : "Neemt niet op";
    $("status-file").className = s.recording ? "recording" : "";
    $("status-format").textContent = [s.format, s.source].filter(Boolean).join(" · ");
    for (const [side, level] of [["left", s.levels_dbfs[0]], ["right", s.levels_dbfs[1]]]) {
      $(`level-${side}`).value = level;
      $(`level-${side}-text`).textContent = level <= -100 ? "stil" : `${level.toFixed(1)} dBFS`;
    }
    const free = s.free_bytes >= 0 ? `Vrije ruimte: ${(s.free_bytes / 1e9).toLocaleString("nl-NL", { maximumFractionDigits: 1 })} GB` : "";
    $("status-free").textContent = free + (s.free_space_low ? " (bijna vol)" : "") +
      ` · bijgewerkt ${timeText(recorderClock(Date.parse(s.now), offsetOf(s.now)))}`;
    $("status-free").className = s.free_space_low ? "trouble" : "";
    $("status-trouble").textContent = s.trouble;
  });
}

// Places El on a bar of the hour that starts at Start, from From to To (milliseconds).
function place(el, start, from, to) {
  el.style.left = `${Math.max(0, (from - start) / HourMs) * 100}%`;
  el.style.width = `${Math.max(0.2, (Math.min(to, start + HourMs) - Math.max(from, start)) / HourMs * 100)}%`;
}

function span(className, title) {
  const el = document.createElement("div");
  el.className = className;
  el.title = title;
  return el;
}

let daysAsked = 0; // how many times the timeline was asked for a day

async function showDay() {
  const asked = ++daysAsked;
  const day = await api(`/api/coverage?date=${$("day").value}`);
  // The answer for a day asked before another one comes too late to be shown.
  if (asked !== daysAsked) return;
  shownDay = day;
  const rows = day.hours.map((hour) => {
    const start = Date.parse(hour.start), offset = offsetOf(hour.start);
    const row = document.createElement("div");
    row.className = hour.scheduled ? "hour" : "hour unscheduled";
    row.dataset.hour = hour.hour;
    const label = document.createElement("span");
    label.className = "label";
    label.textContent = `${pad(hour.hour)}:00`;
    const bar = document.createElement("div");
    bar.className = "bar";
    bar.title = hour.scheduled ? `${hour.recorded_s} s opgenomen, ${hour.missing_s} s ontbreekt` : "niet gepland";
    for (const gap of hour.gaps) {
      const from = Date.parse(gap.from), to = Date.parse(gap.to);
      const el = span("gap", `${timeText(recorderClock(from, offset))}-${timeText(recorderClock(to, offset))}: ${gap.cause_name}`);
      place(el, start, from, to);
      bar.append(el);
    }
    for (const rec of day.recordings) {
      if (endMs(rec) <= start || startMs(rec) >= start + HourMs) continue;
      const el = span(rec.deleted ? "rec deleted" : "rec", rec.file + (rec.deleted ? " (verwijderd)" : ""));
      place(el, start, startMs(rec), endMs(rec));
      bar.append(el);
    }
    bar.addEventListener("click", (event) => {
      // Measured on the bar itself: the click may land on one of its recordings or gaps.
      const at = start + HourMs * (event.clientX - bar.getBoundingClientRect().left) / bar.clientWidth;
      const rec = day.recordings.find((r) => !r.deleted && holds(r, at));
      if (rec) guarded(() => play(rec, at));
      else showError(new Error(`Om ${timeText(recorderClock(at, offset))} is niets opgenomen dat er nog is.`));
    });
    row.append(label, bar);
    return row;
  });
  $("timeline").replaceChildren(...rows);
}

function shiftDay(days) {
  const day = new Date(`${$("day").value}T12:00:00Z`);
  if (Number.isNaN(day.getTime())) return;
  day.setUTCDate(day.getUTCDate() + days);
  $("day").value = dateValue(day);
  guarded(showDay);
}

// Plays the recording Rec from the moment At (milliseconds since the epoch).
async function play(rec, at) {
  showError(null);
  const player = $("player");
  const offset = Math.max(0, (at - startMs(rec)) / 1000);
  if (current && current.id === rec.id && player.readyState >= HTMLMediaElement.HAVE_METADATA) {
    player.currentTime = offset;
    await player.play();
    return;
  }
  current = await api(`/api/recordings/${rec.id}`);
  showPlaying();
  $("edit-title").value = current.title;
  $("edit-persons").value = current.persons;
  $("edit-state").textContent = "";
  $("save").disabled = false;
  $("download").href = `${current.audio}?download=1`;
  $("download").hidden = false;
  player.src = current.audio;
  player.onloadedmetadata = () => {
    player.currentTime = offset;
    player.play().catch((e) => showError(new Error(`Afspelen lukt niet: ${e.message}`)));
  };
}

function showPlaying() {
  $("playing").textContent = [current.file, momentText(current.start), current.title || "zonder titel",
    current.persons, current.sealed ? "verzegeld" : "niet verzegeld"].filter(Boolean).join(" · ");
}

$("player").addEventListener("timeupdate", () => {
  const heard = clockHeard();
  if (heard) $("clock").textContent = timeText(heard);
});

$("player").addEventListener("error", () => {
  if (current) showError(new Error(`${current.file} is niet af te spelen; het bestand is er niet of niet meer.`));
});

// The moment the recorder's clock showed Time ("13:59:40") on the day Day ("2026-03-05"),
// with the offset Offset in force.
const momentAt = (day, time, offset) => Date.parse(`${day}T${time.length === 5 ? `${time}:00` : time}Z`) - offset;

// Goes to a clock time of the day that plays, or else of the day on the timeline: in the
// recording that plays when it holds that moment, else in the day's recording that does.
async function goToTime() {
  const time = $("goto-time").value;
  if (!time) return;
  const day = current ? dateValue(recorderClock(startMs(current), offsetOf(current.start))) : $("day").value;
  if (current && holds(current, momentAt(day, time, offsetOf(current.start)))) {
    $("player").currentTime = (momentAt(day, time, offsetOf(current.start)) - startMs(current)) / 1000;
    return;
  }
  const recordings = shownDay && shownDay.date === day ? shownDay.recordings : (await api(`/api/coverage?date=${day}`)).recordings;
  const rec = recordings.find((r) => !r.deleted && holds(r, momentAt(day, time, offsetOf(r.start))));
  if (!rec) throw new Error(`Om ${time} op ${day} is niets opgenomen dat er nog is.`);
  await play(rec, momentAt(day, time, offsetOf(rec.start)));
}

// Sets the clip's From or To to the clock heard.
function clipEndHere(name) {
  const heard = clockHeard();
  if (heard) $("clip").elements[name].value = `${dateValue(heard)}T${timeText(heard)}`;
}

$("goto").addEventListener("click", () => guarded(goToTime));
$("goto-time").addEventListener("keydown", (event) => { if (event.key === "Enter") guarded(goToTime); });
$("clip-from-here").addEventListener("click", () => clipEndHere("from"));
$("clip-to-here").addEventListener("click", () => clipEndHere("to"));

$("edit").addEventListener("submit", (event) => {
  event.preventDefault();
  if (!current) return;
  guarded(async () => {
    current = await api(`/api/recordings/${current.id}`,
      sendJson("PATCH", { title: $("edit-title").value, persons: $("edit-persons").value }));
    showPlaying();
    $("edit-state").textContent = "Opgeslagen.";
  });
});

function recordingItem(rec) {
  const li = document.createElement("li");
  if (!rec.deleted) {
    const button = document.createElement("button");
    button.textContent = "▶";
    button.title = "Afspelen";
    button.addEventListener("click", () => guarded(() => play(rec, startMs(rec))));
    li.append(button, " ");
  }
  const text = [momentText(rec.start), rec.file, rec.title, rec.persons].filter(Boolean).join(" · ");
  li.append(text + (rec.deleted ? " (verwijderd)" : ""));
  if (rec.deleted) li.className = "deleted";
  return li;
}

async function find(more) {
  const query = new URLSearchParams();
  for (const [k, v] of new FormData($("find"))) if (v) query.set(k, v);
  if (more && cursors.results) query.set("after", cursors.results);
  await guarded(async () => {
    const page = await api(`/api/recordings?${query}`);
    if (!more) $("results").replaceChildren();
    $("results").append(...page.recordings.map(recordingItem));
    if (!more && !page.recordings.length) $("results").append(Object.assign(document.createElement("li"), { textContent: "Niets gevonden." }));
    cursors.results = page.next;
    $("more").hidden = !page.next;
  });
}

async function showEvents(more) {
  const query = new URLSearchParams();
  if (more && cursors.events) query.set("after", cursors.events);
  await guarded(async () => {
    const page = await api(`/api/events?${query}`);
    if (!more) $("event-list").replaceChildren();
    $("event-list").append(...page.events.map((e) => {
      const li = document.createElement("li");
      if (e.event !== "melding") li.className = "trouble";
      const at = document.createElement("time");
      at.textContent = momentText(e.at);
      li.append(at, ` ${e.kind_name}: ${e.text}`);
      return li;
    }));
    cursors.events = page.next;
    $("events-more").hidden = !page.next;
  });
}

$("find").addEventListener("submit", (event) => { event.preventDefault(); find(false); });
$("more").addEventListener("click", () => find(true));
$("events-refresh").addEventListener("click", () => showEvents(false));
$("events-more").addEventListener("click", () => showEvents(true));
$("day").addEventListener("change", () => guarded(showDay));
$("day-before").addEventListener("click", () => shiftDay(-1));
$("day-after").addEventListener("click", () => shiftDay(1));

// The clip is fetched rather than navigated to, so that a refusal shows as text on the page;
// it is then handed to the browser as a download, with a link to its manifest.
$("clip").addEventListener("submit", async (event) => {
  event.preventDefault();
  const form = new FormData($("clip"));
  // A time with whole minutes comes without its seconds.
  const moment = (value) => (value.length === 16 ? `${value}:00` : value);
  const query = new URLSearchParams({ from: moment(form.get("from")), to: moment(form.get("to")), format: form.get("format") });
  const state = $("clip-state");
  state.className = "";
  state.textContent = "Het fragment wordt gemaakt...";
  $("clip-button").disabled = true;
  try {
    const reply = await request(`/api/clip?${query}`);
    const name = /filename="([^"]+)"/.exec(reply.headers.get("Content-Disposition") || "")?.[1] || "fragment";
    const url = URL.createObjectURL(await reply.blob());
    Object.assign(document.createElement("a"), { href: url, download: name }).click();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    const manifest = Object.assign(document.createElement("a"), {
      href: reply.headers.get("X-Vantor-Manifest"), download: `${name}.manifest.json`, textContent: "manifest" });
    state.replaceChildren(`${name} gedownload (SHA-256 ${reply.headers.get("X-Vantor-Sha256")}), met zijn `, manifest, ".");
  } catch (e) {
    state.className = "error";
    state.textContent = e.message;
  } finally {
    $("clip-button").disabled = false;
  }
});

$("login").addEventListener("submit", async (event) => {
  event.preventDefault();
  const form = new FormData($("login"));
  try {
    const who = await api("/api/login", sendJson("POST", { name: form.get("name"), password: form.get("password") }));
    $("login-error").textContent = "";
    $("login").reset();
    showApp(who);
  } catch (e) { $("login-error").textContent = e.message; }
});

$("logout").addEventListener("click", () => guarded(async () => {
  await api("/api/logout", { method: "POST" });
  showLogin();
}));

setInterval(refreshStatus, 3000);
document.addEventListener("visibilitychange", refreshStatus);
// A session that still runs continues without a new sign-in.
api("/api/me").then(showApp).catch(showLogin);
