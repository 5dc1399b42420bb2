/*
 * Export and layout macros shared by the public headers.
 *
 * A host includes <qds/QDApi.h>; it never needs this file by itself.
 */
#ifndef QDS_QDEXPORT_H
#define QDS_QDEXPORT_H

#include <stddef.h>
#include <stdint.h>

/* QD_API marks what the library exports. The library's own build defines
 * QDS_BUILDING_LIBRARY; a host that links the objects statically defines
 * QDS_STATIC; every other host imports from the shared library. */
#if defined(_WIN32)
#if defined(QDS_BUILDING_LIBRARY)
#define QD_API __declspec(dllexport)
#elif defined(QDS_STATIC)
#define QD_API
#else
#define QD_API __declspec(dllimport)
#endif
#else
#if defined(QDS_BUILDING_LIBRARY)
#define QD_API __attribute__((visibility("default")))
#else
#define QD_API
#endif
#endif

#ifdef __cplusplus
#define QD_EXTERN_C extern "C"
#define QD_EXTERN_C_BEGIN extern "C" {
#define QD_EXTERN_C_END }
#else
#define QD_EXTERN_C
#define QD_EXTERN_C_BEGIN
#define QD_EXTERN_C_END
#endif

/* Pins a record's size or a field's offset; the layouts are read by hosts
 * and devices byte by byte. C99 has no static_assert, so a negative array
 * size stands in for it there. */
#define QD_CONCAT_INNER(a, b) a##b
#define QD_CONCAT(a, b) QD_CONCAT_INNER(a, b)
#ifdef __cplusplus
#define QD_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#else
#define QD_STATIC_ASSERT(cond, name) typedef char QD_CONCAT(qd_assert_, name)[(cond) ? 1 : -1]
#endif
#define QD_ASSERT_SIZE(type, size) QD_STATIC_ASSERT(sizeof(type) == (size), type##_size)
#define QD_ASSERT_OFFSET(type, field, offset) \
    QD_STATIC_ASSERT(offsetof(type, field) == (offset), type##_##field##_offset)

#endif /* QDS_QDEXPORT_H */
