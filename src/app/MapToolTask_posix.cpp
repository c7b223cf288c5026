// The native build's worker threads for map tool tasks.
#include <pthread.h>

#include "app/MapToolTask.h"

namespace {

pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
uint32_t lastId = 0;

void *runTask(void *argument)
{
  // Waits until the maker has stored the handle.
  pthread_mutex_lock(&gate);
  pthread_mutex_unlock(&gate);
  doMapToolTask((MapToolTask *)argument);
  return NULL;
}

}  // namespace

int startMapToolTaskThread(MapToolTask *task, uint32_t *threadId)
{
  pthread_t thread;
  pthread_mutex_lock(&gate);
  if (pthread_create(&thread, NULL, runTask, task) != 0) {
    pthread_mutex_unlock(&gate);
    return -1;
  }
  pthread_detach(thread);
  *threadId = __atomic_add_fetch(&lastId, 1, __ATOMIC_RELAXED);  // detached: no handle to keep
  pthread_mutex_unlock(&gate);
  return 0;
}

void closeMapToolTaskThread(void *thread)
{
  (void)thread;
}
