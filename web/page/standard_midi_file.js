// A take as a Standard MIDI File: format 0, one track, 500 ticks a quarter note at 120 beats a
// minute, so that a tick is a millisecond of the take.

export function standardMidiFile(events) {  // events: [{at: milliseconds, bytes: Uint8Array}]
  const track = [0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20];  // tempo: 500,000 us a quarter
  let last = events.length ? events[0].at : 0;
  for (const event of events) {
    const ticks = Math.max(0, Math.round(event.at - last));
    last += ticks;
    track.push(...variableLength(ticks), ...event.bytes);
  }
  track.push(0x00, 0xFF, 0x2F, 0x00);
  const header = [0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xF4];
  const length = track.length;
  return Uint8Array.from([...header, 0x4D, 0x54, 0x72, 0x6B, length >>> 24, (length >>> 16) & 0xFF,
                          (length >>> 8) & 0xFF, length & 0xFF, ...track]);
}

function variableLength(value) {
  const bytes = [value & 0x7F];
  while ((value >>>= 7) > 0) bytes.unshift((value & 0x7F) | 0x80);
  return bytes;
}
