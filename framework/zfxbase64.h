// Base64 coding (standard alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks) of binary column values
// in replies and of object data in requests.
#ifndef ZFXBASE64_H
#define ZFXBASE64_H

// Encodes len bytes of data into a new NUL-terminated zfxAlloc text stored through out (free it with
// zfxFree); returns the text length, a multiple of 4. Returns -1 with *out NULL (when out is given) for a
// NULL out, a negative len, NULL data with len > 0, or a refused allocation.
int base64Encode(const void* data, int len, char** out);

// Decodes at most len characters of text (len < 0: up to its NUL), stopping at a NUL or the first "=" and
// skipping every byte outside the alphabet; the bytes go into a new zfxAlloc block stored through out
// (free it with zfxFree). Returns the byte count (0 for an empty or all-foreign text). Returns -1 with
// *out NULL (when out is given) for a NULL out or a refused allocation; a NULL text decodes as "".
int base64Decode(const char* text, int len, char** out);

#endif // ZFXBASE64_H
