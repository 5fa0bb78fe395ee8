/*
 * Zoppp.h - preprocessor helpers of the operation table: a for-each over a parenthesised list.
 *
 * Each row of the operation table (ops/ *.inc) carries three parenthesised lists: the parameters of its C
 * function and session method, its request items and its reply items. ZP_EACH(m, (a, b, c)) expands to
 * m(a) m(b) m(c), and nothing for (); ZP_DROP1 drops the first element of a list, which turns a run of
 * ", x" expansions into a parameter list. Every element is expanded through token pasting (m is written
 * as PREFIX_##element), so the element names themselves are never macros. A list holds at most 64
 * elements. C-compatible: the public header builds the C prototypes with it.
 */
#ifndef ZARNZDB_ZOPPP_H
#define ZARNZDB_ZOPPP_H

#define ZP_PARENS ()
#define ZP_EXPAND(...) ZP_EXPAND3(ZP_EXPAND3(ZP_EXPAND3(ZP_EXPAND3(__VA_ARGS__))))
#define ZP_EXPAND3(...) ZP_EXPAND2(ZP_EXPAND2(ZP_EXPAND2(ZP_EXPAND2(__VA_ARGS__))))
#define ZP_EXPAND2(...) ZP_EXPAND1(ZP_EXPAND1(ZP_EXPAND1(ZP_EXPAND1(__VA_ARGS__))))
#define ZP_EXPAND1(...) __VA_ARGS__

#define ZP_FOR_EACH(m, ...) __VA_OPT__(ZP_EXPAND(ZP_FOR_EACH_(m, __VA_ARGS__)))
#define ZP_FOR_EACH_(m, a, ...) m(a) __VA_OPT__(ZP_FOR_EACH_AGAIN ZP_PARENS(m, __VA_ARGS__))
#define ZP_FOR_EACH_AGAIN() ZP_FOR_EACH_

#define ZP_UNPAREN(...) __VA_ARGS__
/* m applied to each element of the parenthesised list. */
#define ZP_EACH(m, list) ZP_EACH_(m, ZP_UNPAREN list)
#define ZP_EACH_(m, ...) ZP_FOR_EACH(m, __VA_ARGS__)
/* The list without its first element (the leading comma of a run of ", x" expansions). */
#define ZP_DROP1(...) ZP_DROP1_(__VA_ARGS__)
#define ZP_DROP1_(first, ...) __VA_ARGS__

#endif /* ZARNZDB_ZOPPP_H */
