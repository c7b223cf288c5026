// The worker threads of map tool tasks: created suspended, so that the
// handle and id are stored before the worker can run and free its task.
#include <windows.h>

#include "app/MapToolTask.h"

namespace {

DWORD WINAPI runTask(LPVOID argument)
{
  return doMapToolTask((MapToolTask *)argument);
}

}  // namespace

int startMapToolTaskThread(MapToolTask *task, uint32_t *threadId)
{
  DWORD id = 0;
  HANDLE thread = CreateThread(NULL, 0, runTask, task, CREATE_SUSPENDED, &id);
  if (!thread) return -1;
  task->thread = thread;
  *threadId = id;
  if (ResumeThread(thread) == (DWORD)-1) {
    // Never ran: end it so that the task can be freed by the maker.
    TerminateThread(thread, 1);
    CloseHandle(thread);
    task->thread = NULL;
    return -1;
  }
  return 0;
}

void closeMapToolTaskThread(void *thread)
{
  if (thread) CloseHandle((HANDLE)thread);
}
