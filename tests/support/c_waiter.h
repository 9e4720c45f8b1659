/* Waiting in a C host for callbacks that come on library threads: a
 * counter with a mutex and a condition, and a wait bounded at 30 seconds
 * so that a callback that never comes fails the host instead of hanging
 * it. C11 with POSIX threads; nothing to link but pthread. */
#ifndef TESTS_SUPPORT_C_WAITER_H_
#define TESTS_SUPPORT_C_WAITER_H_

#include <pthread.h>
#include <time.h>

typedef struct Waiter {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int count;
  int last_code;
} Waiter;

static inline void WaiterInit(Waiter* waiter) {
  pthread_mutex_init(&waiter->mutex, NULL);
  pthread_cond_init(&waiter->cond, NULL);
  waiter->count = 0;
  waiter->last_code = -1;
}

static inline void WaiterDone(Waiter* waiter) {
  pthread_cond_destroy(&waiter->cond);
  pthread_mutex_destroy(&waiter->mutex);
}

/* Counts one callback; what the caller wrote before it is seen by a
 * thread that waited for it. */
static inline void WaiterAdd(Waiter* waiter, int code) {
  pthread_mutex_lock(&waiter->mutex);
  ++waiter->count;
  waiter->last_code = code;
  pthread_cond_broadcast(&waiter->cond);
  pthread_mutex_unlock(&waiter->mutex);
}

/* Waits up to 30 seconds for `count` callbacks; their last code, or -1. */
static inline int WaiterWait(Waiter* waiter, int count) {
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 30;
  pthread_mutex_lock(&waiter->mutex);
  while (waiter->count < count) {
    if (pthread_cond_timedwait(&waiter->cond, &waiter->mutex, &deadline) != 0) break;
  }
  const int code = waiter->count >= count ? waiter->last_code : -1;
  pthread_mutex_unlock(&waiter->mutex);
  return code;
}

static inline int WaiterCount(Waiter* waiter) {
  pthread_mutex_lock(&waiter->mutex);
  const int count = waiter->count;
  pthread_mutex_unlock(&waiter->mutex);
  return count;
}

#endif /* TESTS_SUPPORT_C_WAITER_H_ */
