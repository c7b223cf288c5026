#include "app/startup.h"

#include <string.h>
#include <strings.h>

#include "foundation/cmdline.h"
#include "foundation/memory.h"

namespace {

// A copy of the command line that nextarg may take apart.
char *copyLine(const char *commandLine)
{
  size_t n = commandLine ? strlen(commandLine) : 0;
  char *line = (char *)kqxmalloc(n + 1);
  if (!line) return NULL;
  if (n) memcpy(line, commandLine, n);
  line[n] = 0;
  return line;
}

}  // namespace

StartSwitches readStartSwitches(const char *commandLine)
{
  StartSwitches s;
  memset(&s, 0, sizeof s);
  char *line = copyLine(commandLine);
  if (!line) return s;
  char word[ARG_WORD_SIZE];
  for (;;) {
    nextarg(line, word);
    if (!word[0]) {
      if (!line[0]) break;
      continue;
    }
    if (strcasecmp(word, "-diag") == 0) {
      s.diag = 1;
    } else if (strcasecmp(word, "-diagmsg") == 0) {
      s.diag = 1;
      s.diagMsg = 1;
    } else if (strcasecmp(word, "-test") == 0) {
      s.diag = 1;
      s.testMode = 1;
    } else if (strcasecmp(word, "-logmsg") == 0) {
      s.logMsg = 1;
    } else if (strcasecmp(word, "-logextra") == 0) {
      s.logExtra = 1;
    } else if (strcasecmp(word, "-logall") == 0) {
      s.logMsg = 1;
      s.logExtra = 1;
    }
  }
  kqxfree(line);
  return s;
}

namespace {

// The piece being filled: whole quoted words, at most room bytes.
struct Piece {
  char *text;
  int length, room, names;
  int sent;    // pieces the running copy took
  int failed;  // a piece was not taken: nothing more goes
};

// The word in double quotes (a quote inside doubled, as the words are read
// back) and a blank, into out: its length.
int quoteWord(const char *word, char *out)
{
  int n = 0;
  out[n++] = '"';
  for (const char *p = word; *p; p++) {
    out[n++] = *p;
    if (*p == '"') out[n++] = '"';
  }
  out[n++] = '"';
  out[n++] = ' ';
  out[n] = 0;
  return n;
}

void sendPiece(Piece *piece, int (*send)(void *, const char *), void *data, HandoverTally *tally)
{
  piece->text[piece->length] = 0;
  int answer = send(data, piece->text);
  if (answer == HANDOFF_PIECE_TAKEN)
    piece->sent++;
  else if (answer == HANDOFF_PIECE_REFUSED)
    countHandoverRefused(tally, HANDOVER_REFUSED_NOT_QUEUED, piece->names, NULL);
  else
    piece->failed = 1;
  if (piece->failed) countHandoverRefused(tally, HANDOVER_REFUSED_NOT_HANDED, piece->names, NULL);
  piece->length = 0;
  piece->names = 0;
}

}  // namespace

int handOffCommandLine(const char *commandLine, int pieceMax, int (*send)(void *data, const char *piece), void *data,
                       HandoverTally *tally)
{
  HandoverTally ignored;
  if (!tally) tally = &ignored;
  memset(tally, 0, sizeof *tally);
  if (!send || pieceMax < 1) return HANDOFF_NO_MEMORY;
  Piece piece;
  memset(&piece, 0, sizeof piece);
  piece.room = pieceMax;
  piece.text = (char *)kqxmalloc((size_t)pieceMax + 1);
  if (!piece.text) return HANDOFF_NO_MEMORY;
  const char *line = commandLine ? commandLine : "";
  const char *p = line, *end = line + strlen(line);
  HandoverWord word;
  char full[PATH_SIZE];
  char quoted[2 * PATH_SIZE + 4];
  int words = 0;
  while ((p = scanHandoverWord(p, end, &word)) != NULL) {
    if (!word.text[0]) continue;
    int isName = !word.isSwitch;
    int reason = getHandoverWordReason(word.problem);
    // A name with a character the code page cannot hold goes as it is: the
    // running copy refuses it as this one would, and tells it in the box
    // that tells the others.
    int lost = isName && word.problem == HANDOVER_WORD_LOST;
    if (reason >= 0 && !lost) {
      // Sent only whole and exact: a switch with a problem is dropped too.
      if (isName) countHandoverRefused(tally, reason, 1, word.text);
      continue;
    }
    const char *sent = word.text;
    if (isName && !lost) {
      if (getStartFullPath(word.text, full) != 0) {
        countHandoverRefused(tally, HANDOVER_REFUSED_PATH_LONG, 1, word.text);
        continue;
      }
      sent = full;
    }
    if (piece.failed) {
      if (isName) countHandoverRefused(tally, HANDOVER_REFUSED_NOT_HANDED, 1, sent);
      continue;
    }
    int n = quoteWord(sent, quoted);
    if (n > piece.room) {
      if (isName) countHandoverRefused(tally, HANDOVER_REFUSED_NOT_HANDED, 1, sent);
      continue;
    }
    if (piece.length + n > piece.room) sendPiece(&piece, send, data, tally);
    if (piece.failed) {
      if (isName) countHandoverRefused(tally, HANDOVER_REFUSED_NOT_HANDED, 1, sent);
      continue;
    }
    memcpy(piece.text + piece.length, quoted, (size_t)n);
    piece.length += n;
    piece.names += isName;
    words++;
  }
  if (!piece.failed && (piece.length > 0 || words == 0)) sendPiece(&piece, send, data, tally);
  kqxfree(piece.text);
  return piece.sent;
}

HWND findStartFront(HWND window, const HWND *windows, int count, const StartWindowLook *look)
{
  if (!window || !windows || !look) return window;
  for (int i = 0; i < count; i++) {
    HWND box = windows[i];
    if (!box || box == window || !look->visible(look->data, box) || !look->enabled(look->data, box)) continue;
    HWND owner = look->owner(look->data, box);
    if (!owner || look->enabled(look->data, owner)) continue;
    // It holds its owner: it is the window's when its owners lead there (a
    // bounded walk, should they ever turn back on themselves).
    HWND at = owner;
    for (int step = 1; step < START_FRONT_OWNERS && at && at != window; step++) at = look->owner(look->data, at);
    if (at == window) return box;
  }
  return window;
}
