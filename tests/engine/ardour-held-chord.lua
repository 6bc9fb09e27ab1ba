ardour {
	["type"]    = "dsp",
	name        = "Held Chord Source",
	category    = "Utility",
	license     = "MIT",
	author      = "Mervalunda tests",
	description = [[A chord on MIDI channels 1 to 4, struck every half second, for the engine's export check.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

local pos = 0
local rate = 48000

function dsp_init (sample_rate)
	rate = sample_rate
end

-- Channel c plays C, G, C', E' moved up c semitones, so every part of the multi mode has notes.
-- The chord is struck anew every half second: Ardour ends held notes when the transport starts
-- or moves, and this source cannot see the transport, so the export catches a fresh chord.
function dsp_run (_, _, n_samples)
	local period = math.floor (rate / 2)
	local at = (period - pos % period) % period
	if at < n_samples then
		local cnt = 1
		for ch = 0, 3 do
			for _, key in ipairs ({ 48, 55, 60, 64 }) do
				midiout[cnt] = { time = at + 1, data = { 0x80 + ch, key + ch, 0 } }
				midiout[cnt + 1] = { time = at + 1, data = { 0x90 + ch, key + ch, 100 } }
				cnt = cnt + 2
			end
		end
	end
	pos = pos + n_samples
end
