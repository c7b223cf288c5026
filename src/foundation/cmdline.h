// Taking a command line apart word by word. The line is changed in place: the
// word taken is removed and the rest shifted to the front.
#pragma once

// Room a word needs: at most 260 characters and the NUL.
enum { ARG_WORD_SIZE = 261 };

// Moves the next argument of line into word (ARG_WORD_SIZE bytes). Leading
// spaces are skipped. An argument in double or single quotes runs to the next
// same quote (a doubled quote inside stands for one; the closing quote is
// consumed) or to the end of the line when it is never closed: result 1.
// Any other argument runs to the next space, which is consumed: result 0.
// At the end of the line word is empty, the line becomes empty, result 0.
// A longer argument gives its first 260 characters; the rest stays in line.
int nextarg(char *line, char *word);

// The same without quotes: the next run of non-space characters (at most
// 260) and the space behind it leave the line. Result 0.
int nextword(char *line, char *word);
