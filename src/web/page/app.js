"use strict";
// The recorder's web page: signs in, shows the run, a day's timeline, finds, plays and clips,
// all through the API under /api/ (see docs/api.md).

const $ = (id) => document.getElementById(id);
let account = null;
let current = null; // the recording in the player
let nextPage = null;

async function api(path, options = {}) {
  options.headers = Object.assign({ "X-Requested-With": "fetch" }, options.headers || {});
  const reply = await fetch(path, options);
  const body = reply.headers.get("Content-Type")?.startsWith("application/json") ? await reply.json() : null;
  if (reply.status === 401 && path !== "/api/login") { showLogin(); throw new Error(body?.error || "Meld u aan."); }
  if (!reply.ok) throw new Error(body?.error || reply.statusText);
  return body;
}

function showError(error) { $("error").textContent = error.message; }

function showLogin() {
  account = null;
  $("app").hidden = true; $("logout").hidden = true; $("login").hidden = false; $("who").textContent = "";
}

function showApp(who) {
  account = who;
  $("login").hidden = true; $("app").hidden = false; $("logout").hidden = false;
  $("who").textContent = `${who.name} (${who.role_name})`;
  $("edit").hidden = !who.may_edit;
  if (!$("day").value) $("day").value = localDate(new Date());
  refreshStatus(); showDay();
}

function localDate(d) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function clockText(d) { return d.toLocaleTimeString("nl-NL"); }

async function refreshStatus() {
  if (!account) return;
  try {
    const s = await api("/api/status");
    const free = s.free_bytes >= 0 ? ` · vrij: ${(s.free_bytes / 1e9).toFixed(1)} GB` : "";
    $("status-text").textContent = (s.recording ? `Neemt op: ${s.file} (${s.format})` : s.format) +
      ` · ${s.source} · niveau ${s.levels_dbfs[0]} / ${s.levels_dbfs[1]} dBFS${free}`;
    $("status-text").className = s.trouble ? "trouble" : "";
    if (s.trouble) $("status-text").textContent += ` · ${s.trouble}`;
  } catch (e) { showError(e); }
}

async function showDay() {
  try {
    const day = await api(`/api/coverage?date=${$("day").value}`);
    const box = $("timeline");
    box.replaceChildren();
    for (const hour of day.hours) {
      const start = new Date(hour.start).getTime();
      const row = document.createElement("div"); row.className = "hour";
      const label = document.createElement("span"); label.className = "label";
      label.textContent = `${String(hour.hour).padStart(2, "0")}:00`;
      const bar = document.createElement("div"); bar.className = "bar";
      const place = (el, from, to) => {
        el.style.left = `${Math.max(0, (from - start) / 36000)}%`;
        el.style.width = `${Math.max(0.2, (Math.min(to, start + 3600000) - Math.max(from, start)) / 36000)}%`;
      };
      for (const gap of hour.gaps) {
        const el = document.createElement("div"); el.className = "gap"; el.title = gap.cause;
        place(el, new Date(gap.from).getTime(), new Date(gap.to).getTime()); bar.append(el);
      }
      for (const rec of day.recordings) {
        const from = new Date(rec.start).getTime(), to = rec.end ? new Date(rec.end).getTime() : Date.now();
        if (to <= start || from >= start + 3600000) continue;
        const el = document.createElement("div"); el.className = rec.deleted ? "rec deleted" : "rec";
        el.title = rec.file + (rec.deleted ? " (verwijderd)" : "");
        place(el, from, to); bar.append(el);
      }
      bar.addEventListener("click", (event) => {
        const at = start + 3600000 * event.offsetX / bar.clientWidth;
        const rec = day.recordings.find((r) => !r.deleted && new Date(r.start).getTime() <= at &&
          (!r.end || new Date(r.end).getTime() > at));
        if (rec) play(rec, at);
      });
      row.append(label, bar); box.append(row);
    }
  } catch (e) { showError(e); }
}

async function play(rec, at) {
  current = await api(`/api/recordings/${rec.id}`);
  $("playing").textContent = `${current.file} · ${current.title || "zonder titel"}` + (current.sealed ? " · verzegeld" : " · niet verzegeld");
  $("edit-title").value = current.title; $("edit-persons").value = current.persons;
  const player = $("player");
  player.src = current.audio;
  player.onloadedmetadata = () => { player.currentTime = Math.max(0, (at - new Date(current.start).getTime()) / 1000); player.play(); };
}

$("player").addEventListener("timeupdate", () => {
  if (current) $("clock").textContent = clockText(new Date(new Date(current.start).getTime() + $("player").currentTime * 1000));
});

$("goto").addEventListener("click", () => {
  if (!current || !$("goto-time").value) return;
  const start = new Date(current.start);
  const [h, m, s] = $("goto-time").value.split(":").map(Number);
  const target = new Date(start); target.setHours(h, m, s || 0, 0);
  $("player").currentTime = Math.max(0, (target - start) / 1000);
});

$("save").addEventListener("click", async () => {
  if (!current) return;
  try {
    current = await api(`/api/recordings/${current.id}`, { method: "PATCH", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ title: $("edit-title").value, persons: $("edit-persons").value }) });
  } catch (e) { showError(e); }
});

async function find(more) {
  const form = new FormData($("find"));
  const query = new URLSearchParams();
  for (const [k, v] of form) if (v) query.set(k, v);
  if (more && nextPage) query.set("after", nextPage);
  try {
    const page = await api(`/api/recordings?${query}`);
    if (!more) $("results").replaceChildren();
    for (const rec of page.recordings) {
      const li = document.createElement("li");
      const button = document.createElement("button"); button.textContent = "▶";
      button.addEventListener("click", () => play(rec, new Date(rec.start).getTime()));
      li.append(button, ` ${new Date(rec.start).toLocaleString("nl-NL")} · ${rec.file} · ${rec.title}`);
      $("results").append(li);
    }
    nextPage = page.next; $("more").hidden = !nextPage;
  } catch (e) { showError(e); }
}

$("find").addEventListener("submit", (event) => { event.preventDefault(); find(false); });
$("more").addEventListener("click", () => find(true));
$("day").addEventListener("change", showDay);

$("clip").addEventListener("submit", (event) => {
  event.preventDefault();
  const form = new FormData($("clip"));
  // A time with whole minutes comes without its seconds.
  const moment = (value) => (value.length === 16 ? `${value}:00` : value);
  const query = new URLSearchParams({ from: moment(form.get("from")), to: moment(form.get("to")), format: form.get("format") });
  window.location.href = `/api/clip?${query}`;
});

$("login").addEventListener("submit", async (event) => {
  event.preventDefault();
  const form = new FormData($("login"));
  try {
    showApp(await api("/api/login", { method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: form.get("name"), password: form.get("password") }) }));
    $("login-error").textContent = "";
  } catch (e) { $("login-error").textContent = e.message; }
});

$("logout").addEventListener("click", async () => { await api("/api/logout", { method: "POST" }); showLogin(); });

setInterval(refreshStatus, 5000);
// A session that still runs continues without a new sign-in.
api("/api/me").then(showApp).catch(showLogin);
