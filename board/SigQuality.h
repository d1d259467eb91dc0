// Modulation error ratio and error-vector magnitude from collected constellation points, and the
// record of code 33 that carries them.
#pragma once

#include "frontend/DvbSource.h"

#include <array>
#include <cstdint>
#include <memory>

// Answer of code 33 (in memory).
struct _SSignalQuality {
    uint8_t bValid; // 1 when points were collected since the ring was initialised
    double fMER;    // dB
    double fEVM;    // percent
};

class CSigQuality {
public:
    CSigQuality() = default;
    virtual ~CSigQuality() = default;

    // (Re)starts the ring with room for capacity points; a ring of the same size is kept.
    void Init(int capacity);
    // I and Q of the outermost constellation level.
    void SetConstIQBounds(int I, int Q);
    // Derives the level spacing of both axes; 0 (spacing = full scale) for a modulation without a grid.
    int SetModulationMode(src_modulation m);
    // Stores one point; the first point after Init fills the whole ring.
    void Add(int I, int Q);
    // Both level spacings are positive: there is a grid of ideal levels to measure against.
    bool HasGrid() const { return m_nIStep > 0 && m_nQStep > 0; }
    // EVM in percent over every slot of the ring. NaN without a grid (HasGrid false).
    double ComputeEVMperc() const;
    // 20 log10(92.582 / EVM).
    double ComputeSNRdb() const;

    // Kind of front end the points come from (src_frontend_type); the board picks the modulation by it.
    void SetFrontendType(int type) { m_nFrontendType = type; }
    int GetFrontendType() const { return m_nFrontendType; }
    // True when no point was added since Init.
    bool IsEmpty() const { return m_bEmpty; }

private:
    struct SPoint {
        int32_t I;
        int32_t Q;
    };

    // Levels per axis of QPSK, QAM16, QAM32, QAM64, QAM128 and QAM256 (src_modulation 0 to 5).
    static const std::array<int32_t, 6> Points;

    std::unique_ptr<SPoint[]> m_pPoints;
    int32_t m_nCapacity = 0;
    int32_t m_nIFullScale = 0x3FFF;
    int32_t m_nQFullScale = 0x3FFF;
    int32_t m_nIStep = 0x7FFE;
    int32_t m_nQStep = 0x7FFE;
    bool m_bEmpty = true;
    int32_t m_nFrontendType = SRC_TYPE_SATELLITE;
    int32_t m_nNext = 0;
};
