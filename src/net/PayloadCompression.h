#pragma once
// The compressed payload of the server connections: the uncompressed length as an
// unsigned 32-bit little-endian number, then a zlib stream (RFC 1950) of those bytes made
// at zlib's default level. An empty payload stays empty (no length, no stream).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Largest uncompressed payload accepted from a peer. A declared length beyond it (or
// beyond what the received stream can possibly inflate to) marks the frame as corrupt,
// so a hostile length never turns into a huge allocation.
inline constexpr qsizetype kMaxPayloadBytes = 64 * 1024 * 1024;

// How hard to compress: the default level of zlib (what the client sends), or its
// fastest (what a busy server may use for its pushes; any level inflates the same).
enum class TCompression { Default, Fast };

// Length prefix + zlib stream; an empty payload gives an empty result.
QByteArray CompressPayload(QByteArrayView payload, TCompression level = TCompression::Default);

// Inverse of CompressPayload. Returns false (out emptied, *error describing why when
// given) when the length prefix is missing or implausible, the stream is not valid zlib,
// it inflates to a different length than declared, or bytes follow the stream's end.
// maxBytes caps the declared length (a larger one is refused before anything is
// inflated); inflation never writes past the declared length.
bool DecompressPayload(QByteArrayView data, QByteArray &out, QString *error = nullptr,
                       qsizetype maxBytes = kMaxPayloadBytes);
