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

// Reads the fields of a little-endian record in order. A field that would end past the record reads as
// 0, leaves the position where it was and marks the reader failed for good, so a caller may read a
// whole record and check Ok() once.
class CQxRecordReader {
public:
    explicit CQxRecordReader(std::span<const uint8_t> record) : m_Record(record) {}

    uint8_t U8() { return static_cast<uint8_t>(Field(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Field(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Field(4)); }
    uint64_t U64() { return Field(8); }
    // Passes over bytes whose content the caller ignores.
    void Skip(size_t count) {
        if (Fits(count))
            m_nPosition += count;
    }

    bool Ok() const { return m_bOk; }
    size_t Position() const { return m_nPosition; }

private:
    bool Fits(size_t count) {
        if (m_bOk && count <= m_Record.size() - m_nPosition)
            return true;
        m_bOk = false;
        return false;
    }
    uint64_t Field(int bytes) {
        if (!Fits(static_cast<size_t>(bytes)))
            return 0;
        const uint64_t v = QxGetLE(m_Record.data() + m_nPosition, bytes);
        m_nPosition += static_cast<size_t>(bytes);
        return v;
    }

    std::span<const uint8_t> m_Record;
    size_t m_nPosition = 0;
    bool m_bOk = true;
};

// Writes the fields of a little-endian record in order. A field that would end past the record is not
// written, leaves the position where it was and marks the writer failed for good.
class CQxRecordWriter {
public:
    explicit CQxRecordWriter(std::span<uint8_t> record) : m_Record(record) {}

    void U8(uint8_t v) { Field(v, 1); }
    void U16(uint16_t v) { Field(v, 2); }
    void U32(uint32_t v) { Field(v, 4); }
    void U64(uint64_t v) { Field(v, 8); }
    // Passes over bytes that keep what the record already holds.
    void Skip(size_t count) {
        if (Fits(count))
            m_nPosition += count;
    }

    bool Ok() const { return m_bOk; }
    size_t Position() const { return m_nPosition; }

private:
    bool Fits(size_t count) {
        if (m_bOk && count <= m_Record.size() - m_nPosition)
            return true;
        m_bOk = false;
        return false;
    }
    void Field(uint64_t v, int bytes) {
        if (!Fits(static_cast<size_t>(bytes)))
            return;
        QxPutLE(m_Record.data() + m_nPosition, v, bytes);
        m_nPosition += static_cast<size_t>(bytes);
    }

    std::span<uint8_t> m_Record;
    size_t m_nPosition = 0;
    bool m_bOk = true;
};
