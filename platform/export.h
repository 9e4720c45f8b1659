// The one export macro of the shared library. Symbols are hidden by
// default; classes and functions that hosts use carry KA_EXPORT.
#pragma once

#if defined(_WIN32)
#if defined(KA_BUILDING_LIBRARY)
#define KA_EXPORT __declspec(dllexport)
#else
#define KA_EXPORT __declspec(dllimport)
#endif
#else
#define KA_EXPORT __attribute__((visibility("default")))
#endif
