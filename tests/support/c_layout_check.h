/* Layout checks of a flat C interface's records, for the C programs that
 * test them: a table of AT and SIZE rows, then c_layout_report. C11 only;
 * nothing to link. */
#ifndef TESTS_SUPPORT_C_LAYOUT_CHECK_H_
#define TESTS_SUPPORT_C_LAYOUT_CHECK_H_

#include <stddef.h>
#include <stdio.h>

typedef struct CLayoutCheck {
  const char* what;
  size_t actual;
  size_t expected;
} CLayoutCheck;

#define AT(type, field, offset) {#type "." #field, offsetof(type, field), offset}
#define SIZE(type, size) {"sizeof " #type, sizeof(type), size}

/* Prints each mismatch and a total; the exit status of the program: 0
 * when every row holds, 1 otherwise. */
static inline int c_layout_report(const CLayoutCheck* checks, size_t count) {
  int failures = 0;
  for (size_t i = 0; i < count; ++i) {
    if (checks[i].actual != checks[i].expected) {
      printf("%s: %zu, expected %zu\n", checks[i].what, checks[i].actual, checks[i].expected);
      ++failures;
    }
  }
  printf("%zu layout checks, %d failed\n", count, failures);
  return failures == 0 ? 0 : 1;
}

#endif /* TESTS_SUPPORT_C_LAYOUT_CHECK_H_ */
