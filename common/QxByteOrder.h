// Little-endian byte order of every record that crosses the driver, the EEPROM or a file, and a reader
// and a writer that walk such a record field by field with bounds checking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The low `bytes` bytes of v at p, least significant first.
inline void QxPutLE(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The value of `bytes` bytes at p, least significant first.
inline uint64_t QxGetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

inline void QxPutLE16(uint8_t* p, uint16_t v) {
    QxPutLE(p, v, 2);
}
inline void QxPutLE32(uint8_t* p, uint32_t v) {
    QxPutLE(p, v, 4);
}
inline void QxPutLE64(uint8_t* p, uint64_t v) {
    QxPutLE(p, v, 8);
}
inline uint16_t QxGetLE16(const uint8_t* p) {
    return static_cast<uint16_t>(QxGetLE(p, 2));
}
inline uint32_t QxGetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(QxGetLE(p, 4));
}
inline uint64_t QxGetLE64(const uint8_t* p) {
    return QxGetLE(p, 8);
}

// The position in a record that a reader or writer moves through, field by field. A field that would
// end past the record leaves the position where it was and marks the cursor failed for good.
template <typename Byte> class CQxRecordCursor {
public:
    explicit CQxRecordCursor(std::span<Byte> record) : m_Record(record) {}

    // Passes over bytes the caller leaves alone.
    void Skip(size_t count) {
        if (Fits(count))
            m_nPosition += count;
    }

    bool Ok() const { return m_bOk; }
    size_t Position() const { return m_nPosition; }

protected:
    // Where a field of bytes starts, or nullptr (and failed) when it would end past the record; the
    // position moves past the field.
    Byte* Take(int bytes) {
        if (!Fits(static_cast<size_t>(bytes)))
            return nullptr;
        Byte* at = m_Record.data() + m_nPosition;
        m_nPosition += static_cast<size_t>(bytes);
        return at;
    }

private:
    bool Fits(size_t count) {
        if (m_bOk && count <= m_Record.size() - m_nPosition)
            return true;
        m_bOk = false;
        return false;
    }

    std::span<Byte> m_Record;
    size_t m_nPosition = 0;
    bool m_bOk = true;
};

// Reads the fields of a little-endian record in order. A field that would end past the record reads as
// 0 and fails the reader, so a caller may read a whole record and check Ok() once.
class CQxRecordReader : public CQxRecordCursor<const uint8_t> {
public:
    using CQxRecordCursor::CQxRecordCursor;

    uint8_t U8() { return static_cast<uint8_t>(Field(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Field(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Field(4)); }
    uint64_t U64() { return Field(8); }

private:
    uint64_t Field(int bytes) {
        const uint8_t* at = Take(bytes);
        return at != nullptr ? QxGetLE(at, bytes) : 0;
    }
};

// Writes the fields of a little-endian record in order. A field that would end past the record is not
// written and fails the writer; Skip passes over bytes that keep what the record already holds.
class CQxRecordWriter : public CQxRecordCursor<uint8_t> {
public:
    using CQxRecordCursor::CQxRecordCursor;

    void U8(uint8_t v) { Field(v, 1); }
    void U16(uint16_t v) { Field(v, 2); }
    void U32(uint32_t v) { Field(v, 4); }
    void U64(uint64_t v) { Field(v, 8); }

private:
    void Field(uint64_t v, int bytes) {
        if (uint8_t* at = Take(bytes))
            QxPutLE(at, v, bytes);
    }
};
