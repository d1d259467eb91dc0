// Crafted transport streams for analysis tests: one packet at a time, with the TS and PSI headers
// written through the field's header library, at a packet size of 188 or 204 bytes.
#pragma once

#include <bitstream/mpeg/pes.h>
#include <bitstream/mpeg/psi.h>
#include <bitstream/mpeg/ts.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr uint64_t kCraftPcrPeriod = (uint64_t{1} << 33) * 300;

class CTsCraft {
public:
    explicit CTsCraft(uint32_t packetSize = 188) : m_size(packetSize) {}

    uint32_t Size() const { return m_size; }
    size_t Packets() const { return bytes.size() / m_size; }

    // A packet of pid with a payload of 0xFF bytes (or only an adaptation field when payload is false).
    uint8_t* Packet(uint16_t pid, uint8_t cc, bool payload = true) {
        bytes.resize(bytes.size() + m_size, 0);
        uint8_t* p = &bytes[bytes.size() - m_size];
        ts_init(p);
        ts_set_pid(p, pid);
        ts_set_cc(p, cc);
        memset(p + 4, 0xFF, TS_SIZE - 4);
        if (payload)
            ts_set_payload(p);
        else
            ts_set_adaptation(p, TS_SIZE - 5);
        return p;
    }
    void Null(int count = 1) {
        for (int i = 0; i < count; i++)
            Packet(0x1FFF, static_cast<uint8_t>(i));
    }
    // A payload packet that carries an adaptation field with the discontinuity indicator.
    void Discontinuity(uint16_t pid, uint8_t cc) {
        uint8_t* p = Packet(pid, cc);
        ts_set_adaptation(p, 1);
        tsaf_set_discontinuity(p);
    }
    // An adaptation-only packet with a PCR (27 MHz ticks, reduced modulo the period).
    void Pcr(uint16_t pid, uint64_t ticks, bool discontinuity = false) {
        uint8_t* p = Packet(pid, 0, false);
        ticks %= kCraftPcrPeriod;
        tsaf_set_pcr(p, ticks / 300);
        tsaf_set_pcrext(p, static_cast<uint16_t>(ticks % 300));
        if (discontinuity)
            tsaf_set_discontinuity(p);
    }
    // A PAT naming program 1 on pmtPid (no program when pmtPid is 0); table changes the table id.
    void Pat(uint16_t pmtPid, uint8_t cc, bool badCrc = false, uint8_t table = PAT_TABLE_ID) {
        uint8_t* section = SectionPacket(0, cc);
        pat_init(section);
        psi_set_tableid(section, table);
        psi_set_tableidext(section, 1);
        psi_set_current(section);
        const int programs = pmtPid != 0 ? 1 : 0;
        pat_set_length(section, static_cast<uint16_t>(programs * PAT_PROGRAM_SIZE));
        if (programs > 0) {
            uint8_t* program = pat_get_program(section, 0);
            patn_init(program);
            patn_set_program(program, 1);
            patn_set_pid(program, pmtPid);
        }
        Seal(section, badCrc);
    }
    // A PMT of program 1 with its PCR PID and one stream (none when esPid is 0x1FFF).
    void Pmt(uint16_t pid, uint8_t cc, uint16_t pcrPid, uint16_t esPid, bool badCrc = false) {
        uint8_t* section = SectionPacket(pid, cc);
        pmt_init(section);
        psi_set_tableidext(section, 1);
        psi_set_current(section);
        pmt_set_pcrpid(section, pcrPid);
        pmt_set_desclength(section, 0);
        const int streams = esPid != 0x1FFF ? 1 : 0;
        pmt_set_length(section, static_cast<uint16_t>(streams * PMT_ES_SIZE));
        if (streams > 0) {
            uint8_t* es = pmt_get_es(section, 0);
            pmtn_init(es);
            pmtn_set_streamtype(es, PMT_STREAMTYPE_VIDEO_MPEG2);
            pmtn_set_pid(es, esPid);
            pmtn_set_desclength(es, 0);
        }
        Seal(section, badCrc);
    }
    // A PAT section naming programs 1..count on PMT PIDs 0x1000 on, however long, split over as many
    // packets as it takes (counters from cc on).
    void LongPat(int count, uint8_t cc, bool badCrc) {
        std::vector<uint8_t> section(PSI_HEADER_SIZE + 4096, 0xFF);
        pat_init(section.data());
        psi_set_tableidext(section.data(), 1);
        psi_set_current(section.data());
        pat_set_length(section.data(), static_cast<uint16_t>(count * PAT_PROGRAM_SIZE));
        for (int n = 0; n < count; n++) {
            uint8_t* program = section.data() + PAT_HEADER_SIZE + n * PAT_PROGRAM_SIZE;
            patn_init(program);
            patn_set_program(program, static_cast<uint16_t>(n + 1));
            patn_set_pid(program, static_cast<uint16_t>(0x1000 + n));
        }
        Seal(section.data(), badCrc);
        const size_t size = psi_get_length(section.data()) + PSI_HEADER_SIZE;
        for (size_t at = 0; at < size; cc++) {
            uint8_t* p = Packet(0, cc);
            size_t room = TS_SIZE - 4;
            uint8_t* out = p + 4;
            if (at == 0) {
                ts_set_unitstart(p);
                *out++ = 0; // pointer field
                room--;
            }
            const size_t part = std::min(room, size - at);
            memcpy(out, section.data() + at, part);
            at += part;
        }
    }
    // The start of a video PES packet with a PTS (90 kHz).
    void Pes(uint16_t pid, uint8_t cc, uint64_t pts, bool scrambled = false) {
        uint8_t* p = Packet(pid, cc);
        ts_set_unitstart(p);
        if (scrambled)
            ts_set_scrambling(p, 2);
        uint8_t* pes = p + 4;
        pes_init(pes);
        pes_set_streamid(pes, PES_STREAM_ID_VIDEO_MPEG);
        pes_set_length(pes, 0);
        pes_set_headerlength(pes, 0);
        pes_set_pts(pes, pts);
    }

    std::vector<uint8_t> bytes;

private:
    uint8_t* SectionPacket(uint16_t pid, uint8_t cc) {
        uint8_t* p = Packet(pid, cc);
        ts_set_unitstart(p);
        p[4] = 0; // pointer field
        return p + 5;
    }
    static void Seal(uint8_t* section, bool badCrc) {
        psi_set_crc(section);
        if (badCrc)
            section[psi_get_length(section) + PSI_HEADER_SIZE - 1] ^= 0x01;
    }

    uint32_t m_size;
};
