// The PC-98's text screen on a canvas: 80 x 25 cells of 8 x 16 dots, white on black, drawn where
// they changed; the rows that changed are also told to a screen reader, politely.
export const columns = 80, rows = 25, cellWidth = 8, cellHeight = 16;
export const fontName = 'PC-98 screen';
// SONAPAD draws rows 1..10; the rest shows only when something is written there.
const rowsInUse = 10;

export class Screen {
  constructor(canvas, frame, announcer) {
    this.canvas = canvas;
    this.frame = frame;          // shows the rows in use, or all 25
    this.announcer = announcer;  // an aria-live region
    this.context = canvas.getContext('2d');
    this.cells = [];
    this.cursor = [1, 1, false];
    this.onDrawn = () => {};
  }

  // A fresh run: every cell is drawn anew.
  clear() {
    this.cells = [];
    this.cursor = [1, 1, false];
    this.context.fillStyle = '#000';
    this.context.fillRect(0, 0, this.canvas.width, this.canvas.height);
    this.frame.classList.remove('all-rows');
  }

  draw(cells, cursor) {
    const context = this.context;
    const full = this.cells.length !== cells.length;
    const dirty = new Set();
    for (let i = 0; i < cells.length; ++i) {
      if (full || cells[i] !== this.cells[i]) dirty.add(i);
    }
    const [oldRow, oldColumn, oldShown] = this.cursor;
    if (oldShown) dirty.add((oldRow - 1) * columns + oldColumn - 1);
    // The right half of a double-byte character is drawn with its left half.
    for (const i of [...dirty]) if (cells[i] === '' && i % columns > 0) dirty.add(i - 1);
    context.textBaseline = 'alphabetic';
    context.font = `${cellHeight}px "${fontName}"`;
    for (const i of [...dirty].sort((a, b) => a - b)) {
      if (cells[i] === '') continue;  // drawn with its left half
      const row = Math.floor(i / columns), column = i % columns;
      const wide = column + 1 < columns && cells[i + 1] === '';
      context.fillStyle = '#000';
      context.fillRect(column * cellWidth, row * cellHeight, cellWidth * (wide ? 2 : 1), cellHeight);
      if (cells[i] === ' ') continue;
      context.fillStyle = '#fff';
      context.fillText(cells[i], column * cellWidth, row * cellHeight + 14);
    }
    const before = this.rowTexts();
    this.cells = cells;
    this.cursor = cursor;
    const [row, column, shown] = cursor;
    if (shown) {
      context.fillStyle = '#fff';
      context.fillRect((column - 1) * cellWidth, row * cellHeight - 2, cellWidth, 2);
    }
    const after = this.rowTexts();
    this.frame.classList.toggle('all-rows', after.slice(rowsInUse).some((text) => text !== ''));
    this.announce(before, after);
    this.onDrawn();
  }

  // Rows 1..25 as text, as a scenario report shows them (trailing spaces removed).
  rowTexts() {
    const result = [];
    for (let row = 0; row < rows; ++row) {
      result.push(this.cells.slice(row * columns, (row + 1) * columns).join('').replace(/ +$/, ''));
    }
    return result;
  }

  // The rows that changed, in words: the key picture as the notes it shows held.
  announce(before, after) {
    const changed = [];
    for (let row = 0; row < rows; ++row) {
      if (after[row] === before[row] || row === 7 || row === 8) continue;
      if (after[row] !== '') changed.push(after[row]);
    }
    const held = this.heldNotes();
    const heldBefore = this.announcedHeld;
    this.announcedHeld = held.join(' ');
    if (this.announcedHeld !== heldBefore && (heldBefore !== undefined || held.length)) {
      changed.push(held.length ? `Keys held: ${held.join(' ')}` : 'No key held');
    }
    if (changed.length) this.announcer.textContent = changed.join('\n');
  }

  // The key picture: the 32 squares of rows 8 and 9, left to right, are the notes 56..87 (G#3..D#6).
  squares() {
    const found = [];
    for (const r of [8, 9]) {
      for (let c = 1; c <= columns; ++c) {
        const text = this.cells[(r - 1) * columns + c - 1];
        if (text === '□' || text === '■') found.push({ row: r, column: c, lit: text === '■' });
      }
    }
    if (found.length !== 32) return [];
    return found.sort((a, b) => a.column - b.column).map((square, i) => ({ ...square, note: 56 + i }));
  }

  heldNotes() {
    return this.squares().filter((square) => square.lit).map((square) => noteName(square.note));
  }

  // The note of the square at a cell (a square and the cell right of it), or null.
  noteAt(row, column) {
    const square = this.squares().find((s) => s.row === row && (column === s.column || column === s.column + 1));
    return square ? square.note : null;
  }

  cellOfPointer(event) {
    const box = this.canvas.getBoundingClientRect();
    return {
      column: Math.floor((event.clientX - box.left) / box.width * columns) + 1,
      row: Math.floor((event.clientY - box.top) / box.height * rows) + 1,
    };
  }
}

const names = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
export const noteName = (note) => `${names[note % 12]}${Math.floor(note / 12) - 1}`;
export const isBlack = (note) => names[note % 12].length > 1;
