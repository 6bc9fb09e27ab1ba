-- Drives Ardour's headless Lua session tool for ardour-project-roundtrip.
--   create DIR NAME [chord]
--                       a new session with one MIDI track whose instrument is Mervalunda, saved;
--                       with "chord", the held-chord source (ardour-held-chord.lua) sits before it
--   reopen DIR NAME OUT opens the session, saves it, keeps a copy of what it saved in OUT, then
--                       opens that save again and saves it as the snapshot "reopened"
--   export DIR NAME WAV SECONDS
--                       opens the session and exports SECONDS of the master to WAV
io.stdout:setvbuf("no")
local mode, dir, name, out = arg[1], arg[2], arg[3], arg[4]

local function fail(text)
  io.stderr:write("ardour-session: " .. text .. "\n")
  os.exit(1)
end

-- The dummy backend: no sound card, no JACK server.
if not AudioEngine:set_backend("None (Dummy)", "", "") then fail("no dummy backend") end
AudioEngine:set_sample_rate(48000)
if AudioEngine:start(false) ~= 0 then fail("the audio engine does not start") end

local function save(session, snapshot)
  if session:save_state(snapshot, false, false, false, false, false) ~= 0 then fail("save failed") end
end

local function copy(from, to)
  local f = io.open(from, "rb") or fail("cannot read " .. from)
  local text = f:read("a")
  f:close()
  local g = io.open(to, "wb") or fail("cannot write " .. to)
  g:write(text)
  g:close()
end

-- Whether every audio output of the track feeds the master's input of the same number.
local function outputs_connected(s, track)
  local out, master = track:output(), s:master_out():input()
  if out:n_ports():n_audio() == 0 then return false end
  for i = 0, out:n_ports():n_audio() - 1 do
    if not out:audio(i):connected_to(master:audio(i % master:n_ports():n_audio()):name()) then return false end
  end
  return true
end

-- Ardour connects a new track's outputs to the master from a thread of its own: a session saved
-- before that (one in ten or so) holds none, and every export of it is silent. Wait for them a
-- while, then make them.
local function connect_outputs(s, track)
  for _ = 1, 30 do
    if outputs_connected(s, track) then return end
    ARDOUR.LuaAPI.usleep(100000)
  end
  print("ardour-session: connecting the track's outputs to the master")
  local out, master = track:output(), s:master_out():input()
  for i = 0, out:n_ports():n_audio() - 1 do
    out:connect(out:audio(i), master:audio(i % master:n_ports():n_audio()):name(), nil)
  end
  if not outputs_connected(s, track) then fail("the track's outputs do not reach the master") end
end

local function only_track(s)
  local track = nil
  for t in s:get_tracks():iter() do track = t end
  return track or fail("the session has no track")
end

-- Each use of a session is a function of its own, and the session closes only after its locals
-- are gone and collected: Ardour's Lua objects (the track list, a track, the export) hold references
-- into the session, and collected after close_session() their destructors run on the deleted
-- session (a use after free valgrind shows in ~IO and ~Stripable), which corrupts the heap and aborts
-- the tool at random, with any instrument or none.
local function closed(use)
  use()
  collectgarbage("collect")
  collectgarbage("collect") -- what the first pass's finalizers let go
  close_session()
end

local function create()
  local info = nil
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.name == (os.getenv("MV_ARDOUR_INSTRUMENT") or "Mervalunda") and p.type == ARDOUR.PluginType.LXVST then info = p end
  end
  if not info then fail("Mervalunda was not scanned") end
  local s = create_session(dir, name, 48000) or fail("cannot create the session")
  local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
  local audio = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
  local tracks = s:new_midi_track(midi, audio, true, info, nil, nil, 1, "Multi",
                                  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  if tracks:size() ~= 1 then fail("no track") end
  connect_outputs(s, tracks:front())
  -- The source is saved with the session: added just before an export, it raced the track's
  -- reconfiguration and about one export in three came out silent, with any instrument.
  if out == "chord" then
    local track = only_track(s)
    local source = ARDOUR.LuaAPI.new_luaproc(s, "Held Chord Source")
    if source:isnil() then fail("no held-chord source") end
    if track:add_processor_by_index(source, 0, nil, true) ~= 0 then fail("cannot add the source") end
  end
  save(s, "")
end

local function resave(snapshot, failure)
  local s = load_session(dir, name) or fail(failure)
  save(s, snapshot)
end

-- run_export returns once the export's status says it is done, while the process thread may still be
-- tearing the export graph down (ExportGraphBuilder::reset, at the end of the timespan): the export's
-- objects, freed by the collection before the close, would be freed by both threads at once ("double
-- free or corruption" in ~PortExportChannel or in the graph's reset). So the engine must have left
-- freewheeling and run two more cycles of its own first.
local function export_finished()
  for _ = 1, 3000 do
    if not AudioEngine:freewheeling() then break end
    ARDOUR.LuaAPI.usleep(10000)
  end
  if AudioEngine:freewheeling() then fail("the engine still freewheels after the export") end
  local seen, cycles = AudioEngine:processed_samples(), 0
  for _ = 1, 3000 do
    local now = AudioEngine:processed_samples()
    if now ~= seen then
      cycles = cycles + 1
      seen = now
    end
    if cycles >= 2 then return end
    ARDOUR.LuaAPI.usleep(10000)
  end
  fail("the engine ran no cycle after the export")
end

local function export()
  local wav, seconds = out, tonumber(arg[5])
  local s = load_session(dir, name) or fail("cannot open the session")
  connect_outputs(s, only_track(s))
  local folder, file = wav:match("^(.*)/([^/]+)%.wav$")
  if not folder then fail("WAV must be a path ending in .wav") end
  local e = s:simple_export()
  e:set_name(file)
  e:set_folder(folder)
  e:set_range(0, math.floor(seconds * 48000))
  -- The preset "WAV @ session-rate" Ardour ships.
  if not e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348") then fail("no WAV preset") end
  if not e:check_outputs() then fail("nothing to export") end
  if not e:run_export() then fail("the export failed") end
  export_finished()
end

if mode == "create" then
  closed(create)
elseif mode == "reopen" then
  closed(function() resave("", "cannot open the session") end)
  copy(dir .. "/" .. name .. ".ardour", out)
  closed(function() resave("reopened", "cannot open the session again") end)
elseif mode == "export" then
  closed(export)
else
  fail("mode create, reopen or export")
end
