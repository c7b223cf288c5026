// GoogleTest's place for a platform's own settings, taken instead of its
// empty stock one by the 32-bit Windows test programs only (see
// tests/CMakeLists.txt): GoogleTest keeps its per-thread values in one plain
// value each, so that it never starts a thread of its own.
#ifndef ORB_GTEST_SINGLE_THREAD_PORT_H
#define ORB_GTEST_SINGLE_THREAD_PORT_H

#define GTEST_IS_THREADSAFE 0

namespace testing {
namespace internal {

// The death tests' owner of a Windows handle, which GoogleTest declares only
// beside its thread-safe primitives (a HANDLE is a void *; the functions are
// in autohandle_win32.cc, so that this header needs no <windows.h>).
class AutoHandle {
 public:
  typedef void *Handle;
  AutoHandle();
  explicit AutoHandle(Handle handle);
  ~AutoHandle();
  Handle Get() const;
  void Reset();
  void Reset(Handle handle);

 private:
  bool IsCloseable() const;
  Handle handle_;
  AutoHandle(const AutoHandle &) = delete;
  AutoHandle &operator=(const AutoHandle &) = delete;
};

}  // namespace internal
}  // namespace testing

#endif
