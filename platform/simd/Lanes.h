#pragma once
// Four-lane arithmetic: the one SIMD dialect of the voice engine, the part and engine render and
// the host's decimator.
//
// Every module of a voice exists four times; the four instances are the four lanes of one SSE
// register. `F4` holds four floats, `I4` four 32-bit integers, `M4` a per-lane mask (all bits set
// or clear). The operators let per-sample code read like scalar code while each operation works
// on all four lanes; per-lane choices are masks and `Select`, never branches.
//
// Loads and stores take the 16-byte aligned four-lane fields of the voice and part records.
// Conversions to integers use the SSE conversions: a lane that is NaN, infinite or out of range
// becomes INT32_MIN, so an index taken from a float must be clamped after the conversion
// (`ClampIndex`), never before.
//
// Only SSE, SSE2, SSE3 and SSSE3 are used (the engine's processor floor); the SSE4.1 integer
// min/max and blends are built from compares. Code that runs before the processor test
// (MV_BEFORE_PROCESSOR_TEST) must not include this header.
//
// A function that is not inlined (one called from another translation unit, say) takes and returns
// the plain `__m128` (`.v`): a 32-bit build passes and returns a struct through memory, a vector
// in a register.
#include <emmintrin.h>
#include <pmmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

namespace mv {

// The plain register behind F4 (F4::v): what a function that is not inlined takes and returns.
using F4Reg = __m128;

struct M4;
struct I4;

struct F4 {
    __m128 v;

    F4() = default;
    constexpr F4(__m128 x) : v(x) {}
    explicit F4(float x) : v(_mm_set1_ps(x)) {}
    F4(float a, float b, float c, float d) : v(_mm_setr_ps(a, b, c, d)) {}

    static F4 Zero() { return _mm_setzero_ps(); }
    static F4 Load(const float* p) { return _mm_load_ps(p); }
    static F4 LoadUnaligned(const float* p) { return _mm_loadu_ps(p); }
    void Store(float* p) const { _mm_store_ps(p, v); }
    void StoreUnaligned(float* p) const { _mm_storeu_ps(p, v); }

    float Lane0() const { return _mm_cvtss_f32(v); }
    float operator[](int lane) const {
        alignas(16) float t[4];
        _mm_store_ps(t, v);
        return t[lane & 3];
    }

    F4& operator+=(F4 b) { return v = _mm_add_ps(v, b.v), *this; }
    F4& operator-=(F4 b) { return v = _mm_sub_ps(v, b.v), *this; }
    F4& operator*=(F4 b) { return v = _mm_mul_ps(v, b.v), *this; }
    F4& operator/=(F4 b) { return v = _mm_div_ps(v, b.v), *this; }
};

struct I4 {
    __m128i v;

    I4() = default;
    constexpr I4(__m128i x) : v(x) {}
    explicit I4(std::int32_t x) : v(_mm_set1_epi32(x)) {}
    I4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) : v(_mm_setr_epi32(a, b, c, d)) {}

    static I4 Zero() { return _mm_setzero_si128(); }
    static I4 Load(const std::int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static I4 Load(const std::uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static I4 LoadUnaligned(const std::int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    void Store(std::int32_t* p) const { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    void Store(std::uint32_t* p) const { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

    std::int32_t Lane0() const { return _mm_cvtsi128_si32(v); }
    std::int32_t operator[](int lane) const {
        alignas(16) std::int32_t t[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
        return t[lane & 3];
    }

    I4& operator+=(I4 b) { return v = _mm_add_epi32(v, b.v), *this; }
    I4& operator-=(I4 b) { return v = _mm_sub_epi32(v, b.v), *this; }
};

// A per-lane condition: every bit of a lane set (true) or clear (false).
struct M4 {
    __m128 v;

    M4() = default;
    constexpr M4(__m128 x) : v(x) {}
    explicit M4(I4 x) : v(_mm_castsi128_ps(x.v)) {}

    static M4 None() { return _mm_setzero_ps(); }
    static M4 All() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
    // The int32 mask fields of the records (0 or -1 per lane).
    static M4 Load(const std::int32_t* p) {
        return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    }
    void Store(std::int32_t* p) const { _mm_store_si128(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }

    I4 Bits() const { return _mm_castps_si128(v); }
    int Lanes() const { return _mm_movemask_ps(v); } // bit k for lane k
    bool Any() const { return Lanes() != 0; }
    bool AllSet() const { return Lanes() == 15; }
};

// ---- F4 arithmetic ----
inline F4 operator+(F4 a, F4 b) {
    return _mm_add_ps(a.v, b.v);
}
inline F4 operator-(F4 a, F4 b) {
    return _mm_sub_ps(a.v, b.v);
}
inline F4 operator*(F4 a, F4 b) {
    return _mm_mul_ps(a.v, b.v);
}
inline F4 operator/(F4 a, F4 b) {
    return _mm_div_ps(a.v, b.v);
}
inline F4 operator-(F4 a) {
    return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f));
}
inline F4 operator+(F4 a, float b) {
    return a + F4(b);
}
inline F4 operator-(F4 a, float b) {
    return a - F4(b);
}
inline F4 operator*(F4 a, float b) {
    return a * F4(b);
}
inline F4 operator+(float a, F4 b) {
    return F4(a) + b;
}
inline F4 operator-(float a, F4 b) {
    return F4(a) - b;
}
inline F4 operator*(float a, F4 b) {
    return F4(a) * b;
}

// a * b + c, rounded twice (no fused multiply-add: results match across processors).
inline F4 MulAdd(F4 a, F4 b, F4 c) {
    return a * b + c;
}

// min/max return the second operand when either is NaN; Clamp sends NaN to lo.
inline F4 Min(F4 a, F4 b) {
    return _mm_min_ps(a.v, b.v);
}
inline F4 Max(F4 a, F4 b) {
    return _mm_max_ps(a.v, b.v);
}
inline F4 Clamp(F4 x, F4 lo, F4 hi) {
    return _mm_min_ps(_mm_max_ps(x.v, lo.v), hi.v);
}
inline F4 Clamp(F4 x, float lo, float hi) {
    return Clamp(x, F4(lo), F4(hi));
}
inline F4 Abs(F4 a) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v);
}
inline F4 Sqrt(F4 a) {
    return _mm_sqrt_ps(a.v);
}
// Approximate reciprocals (about 12 bits; they differ between processors).
inline F4 RcpFast(F4 a) {
    return _mm_rcp_ps(a.v);
}
inline F4 RsqrtFast(F4 a) {
    return _mm_rsqrt_ps(a.v);
}
// The same approximation for one float: equal to a lane of RcpFast(F4).
inline float RcpFast(float a) {
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(a)));
}
// One Newton step on the approximate reciprocal: about 23 bits.
inline F4 Rcp(F4 a) {
    F4 r = _mm_rcp_ps(a.v);
    return r * (F4(2.0f) - a * r);
}

// Horizontal sums (SSE3). PairSums gives (a1 + a2, a3 + a4, b1 + b2, b3 + b4).
inline F4 PairSums(F4 a, F4 b) {
    return _mm_hadd_ps(a.v, b.v);
}
inline float SumLanes(F4 a) {
    __m128 s = _mm_hadd_ps(a.v, a.v);
    return _mm_cvtss_f32(_mm_hadd_ps(s, s));
}

// Lanes rearranged; each index names the source lane of result lane 0..3.
template <int A, int B, int C, int D>
inline F4 Shuffle(F4 a) {
    return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(D, C, B, A));
}
inline F4 Broadcast0(F4 a) {
    return Shuffle<0, 0, 0, 0>(a);
}
// Lane I + 1 of a (I counts from 0) in lane 1, the other lanes 0.
template <int I>
inline F4 LaneAlone(F4 a) {
    return _mm_move_ss(_mm_setzero_ps(), Shuffle<I, 0, 0, 0>(a).v);
}
// a with its lane 1 replaced by lane 1 of b.
inline F4 WithLane0(F4 a, F4 b) {
    return _mm_move_ss(a.v, b.v);
}
// Lane 1 of each: (a1, b1, c1, d1).
inline F4 FirstLanes(F4 a, F4 b, F4 c, F4 d) {
    return _mm_movelh_ps(_mm_unpacklo_ps(a.v, b.v), _mm_unpacklo_ps(c.v, d.v));
}
// Lanes 1 and 3 of a, then lanes 1 and 3 of b: (a1, a3, b1, b3), the real parts of complex pairs.
inline F4 OddLanes(F4 a, F4 b) {
    return _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0));
}
// The low pair twice (a1, a2, a1, a2); the high pair twice (a3, a4, a3, a4).
inline F4 LowPairTwice(F4 a) {
    return _mm_movelh_ps(a.v, a.v);
}
inline F4 HighPairTwice(F4 a) {
    return _mm_movehl_ps(a.v, a.v);
}
// The low pair of each: (a1, a2, b1, b2).
inline F4 LowPairs(F4 a, F4 b) {
    return _mm_movelh_ps(a.v, b.v);
}
// Lanes 1 and 3 each twice (a1, a1, a3, a3); lanes 2 and 4 each twice (a2, a2, a4, a4) (SSE3).
inline F4 OddLanesTwice(F4 a) {
    return _mm_moveldup_ps(a.v);
}
inline F4 EvenLanesTwice(F4 a) {
    return _mm_movehdup_ps(a.v);
}
// (a1 - b1, a2 + b2, a3 - b3, a4 + b4): a complex product's real and imaginary parts (SSE3).
inline F4 SubAdd(F4 a, F4 b) {
    return _mm_addsub_ps(a.v, b.v);
}
// The rows of a 4 x 4 block become its columns.
inline void Transpose(F4& a, F4& b, F4& c, F4& d) {
    _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
}
// Lane j takes lane j - 1, lane 1 takes lane 4 (the chain inputs of neighbouring module instances).
inline F4 RotateUp(F4 a) {
    return Shuffle<3, 0, 1, 2>(a);
}
// Bytes by a shuffle control: each byte of `control` names the byte of x it takes, or gives 0 where
// its top bit is set (0x03020100 + 0x04040404 x k takes lane k whole, 0x80808080 gives 0; SSSE3).
inline F4 TakeLanes(F4 x, I4 control) {
    return _mm_castsi128_ps(_mm_shuffle_epi8(_mm_castps_si128(x.v), control.v));
}
// A router: each lane's 32-bit word names the lane it takes (0x03020100 lane 1 ... 0x0F0E0D0C
// lane 4; two lanes may take the same one). The word's low byte decides: its bits 2 and 3 give
// the lane, its top bit set gives 0. Whole lanes move, so no word can read outside the vector or
// assemble a float from the bytes of different lanes (SSSE3).
inline F4 Route(F4 x, I4 words) {
    const __m128i lane = _mm_and_si128(_mm_srli_epi32(words.v, 2), _mm_set1_epi32(3));
    __m128i bytes = _mm_or_si128(lane, _mm_slli_epi32(lane, 8));
    bytes = _mm_or_si128(bytes, _mm_slli_epi32(bytes, 16));
    bytes = _mm_add_epi32(_mm_slli_epi32(bytes, 2), _mm_set1_epi32(0x03020100));
    const __m128i off = _mm_srai_epi32(_mm_slli_epi32(words.v, 24), 31);
    const __m128i control = _mm_or_si128(bytes, _mm_and_si128(off, _mm_set1_epi32(int(0x80808080u))));
    return _mm_castsi128_ps(_mm_shuffle_epi8(_mm_castps_si128(x.v), control));
}

// ---- Comparisons and masks ----
inline M4 operator<(F4 a, F4 b) {
    return _mm_cmplt_ps(a.v, b.v);
}
inline M4 operator<=(F4 a, F4 b) {
    return _mm_cmple_ps(a.v, b.v);
}
inline M4 operator>(F4 a, F4 b) {
    return _mm_cmpgt_ps(a.v, b.v);
}
inline M4 operator>=(F4 a, F4 b) {
    return _mm_cmpge_ps(a.v, b.v);
}
inline M4 operator==(F4 a, F4 b) {
    return _mm_cmpeq_ps(a.v, b.v);
}
inline M4 operator!=(F4 a, F4 b) {
    return _mm_cmpneq_ps(a.v, b.v);
}
inline M4 IsFinite(F4 a) {
    // |a| < inf is false for NaN and for infinities.
    return _mm_cmplt_ps(Abs(a).v, _mm_set1_ps(__builtin_huge_valf()));
}

inline M4 operator&(M4 a, M4 b) {
    return _mm_and_ps(a.v, b.v);
}
inline M4 operator|(M4 a, M4 b) {
    return _mm_or_ps(a.v, b.v);
}
inline M4 operator^(M4 a, M4 b) {
    return _mm_xor_ps(a.v, b.v);
}
inline M4 operator~(M4 a) {
    return _mm_xor_ps(a.v, M4::All().v);
}

// The lanes of a where the mask is set, zero elsewhere.
inline F4 operator&(F4 a, M4 m) {
    return _mm_and_ps(a.v, m.v);
}
inline F4 operator&(M4 m, F4 a) {
    return _mm_and_ps(a.v, m.v);
}
// The sign bits of a; a with the sign bit of s ORed in (a non-negative a takes the sign of s, a
// negative a stays negative); a with its sign bits flipped where m has them set.
inline F4 SignBits(F4 a) {
    return _mm_and_ps(a.v, _mm_set1_ps(-0.0f));
}
inline F4 OrSign(F4 a, F4 s) {
    return _mm_or_ps(a.v, SignBits(s).v);
}
inline F4 operator^(F4 a, M4 m) {
    return _mm_xor_ps(a.v, m.v);
}

// Mask set: a, else b.
inline F4 Select(M4 m, F4 a, F4 b) {
    return _mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v));
}
inline I4 Select(M4 m, I4 a, I4 b) {
    __m128i mi = _mm_castps_si128(m.v);
    return _mm_or_si128(_mm_and_si128(mi, a.v), _mm_andnot_si128(mi, b.v));
}

// ---- I4 arithmetic ----
inline I4 operator+(I4 a, I4 b) {
    return _mm_add_epi32(a.v, b.v);
}
inline I4 operator-(I4 a, I4 b) {
    return _mm_sub_epi32(a.v, b.v);
}
inline I4 operator&(I4 a, I4 b) {
    return _mm_and_si128(a.v, b.v);
}
inline I4 operator|(I4 a, I4 b) {
    return _mm_or_si128(a.v, b.v);
}
inline I4 operator^(I4 a, I4 b) {
    return _mm_xor_si128(a.v, b.v);
}
inline I4 operator&(I4 a, M4 m) {
    return _mm_and_si128(a.v, _mm_castps_si128(m.v));
}
inline I4 operator<<(I4 a, int n) {
    return _mm_slli_epi32(a.v, n);
}
// The lanes sign-extended to 64 bits, as addresses are built from offsets: in a 64-bit build two
// 64-bit moves and shifts, where a move per lane needs a shuffle and a sign extension each.
inline void WidenLanes(I4 a, std::int64_t (&out)[4]) {
#if defined(__x86_64__) || defined(_M_X64)
    const std::int64_t low = _mm_cvtsi128_si64(a.v);
    const std::int64_t high = _mm_cvtsi128_si64(_mm_unpackhi_epi64(a.v, a.v));
    out[0] = std::int32_t(low);
    out[1] = low >> 32;
    out[2] = std::int32_t(high);
    out[3] = high >> 32;
#else
    alignas(16) std::int32_t t[4];
    a.Store(t);
    for (int l = 0; l < 4; ++l) out[l] = t[l];
#endif
}

// Arithmetic shift (sign copies in); ShiftRightLogical shifts zeros in.
inline I4 operator>>(I4 a, int n) {
    return _mm_srai_epi32(a.v, n);
}
inline I4 ShiftRightLogical(I4 a, int n) {
    return _mm_srli_epi32(a.v, n);
}
inline M4 operator==(I4 a, I4 b) {
    return _mm_castsi128_ps(_mm_cmpeq_epi32(a.v, b.v));
}
inline M4 operator>(I4 a, I4 b) {
    return _mm_castsi128_ps(_mm_cmpgt_epi32(a.v, b.v));
}
inline M4 operator<(I4 a, I4 b) {
    return _mm_castsi128_ps(_mm_cmplt_epi32(a.v, b.v));
}
inline I4 Min(I4 a, I4 b) {
    return Select(a < b, a, b);
}
inline I4 Max(I4 a, I4 b) {
    return Select(a > b, a, b);
}
inline I4 Abs(I4 a) {
    return _mm_abs_epi32(a.v);
} // SSSE3

// ---- Conversions ----
// Truncation toward zero; NaN, infinities and out-of-range lanes become INT32_MIN.
inline I4 TruncToInt(F4 a) {
    return _mm_cvttps_epi32(a.v);
}
// Rounding by the MXCSR mode (to nearest on every render thread).
inline I4 RoundToInt(F4 a) {
    return _mm_cvtps_epi32(a.v);
}
inline F4 ToFloat(I4 a) {
    return _mm_cvtepi32_ps(a.v);
}
// Largest whole number not above a, for |a| < 2^31; the fraction a - Floor(a) lies in [0, 1).
inline F4 Floor(F4 a) {
    F4 t = ToFloat(TruncToInt(a));
    return t - (F4(1.0f) & (a < t));
}
// Reinterpretations.
inline I4 AsInt(F4 a) {
    return _mm_castps_si128(a.v);
}
inline F4 AsFloat(I4 a) {
    return _mm_castsi128_ps(a.v);
}

// An index converted from a float, held to lo..hi. INT32_MIN (a NaN or a huge negative) gives lo,
// a huge positive gives hi.
inline I4 ClampIndex(I4 i, std::int32_t lo, std::int32_t hi) {
    return Min(Max(i, I4(lo)), I4(hi));
}
// Truncate then hold to lo..hi: the safe way from a modulated float to a table index.
inline I4 IndexOf(F4 x, std::int32_t lo, std::int32_t hi) {
    // Clamp as floats first so huge positives do not turn into INT32_MIN; NaN goes to lo.
    return TruncToInt(Clamp(x, float(lo), float(hi)));
}

// Held to -limit..limit, with NaN lanes 0: what a state that persists from tick to tick goes
// through, so that no patch value can make it non-finite.
inline F4 Bound(F4 x, float limit) {
    return Clamp(x, -limit, limit) & (x == x);
}

// One xorshift32 step per lane (shifts left 13, right 17, left 5).
inline I4 XorShift32(I4 x) {
    x = x ^ (x << 13);
    x = x ^ ShiftRightLogical(x, 17);
    return x ^ (x << 5);
}
// A generator state as noise in [-0.5, 0.5): bits 8..31 as the mantissa of a number in [1, 2).
inline F4 NoiseOf(I4 state) {
    return AsFloat(ShiftRightLogical(state, 8) | I4(0x3F800000)) - F4(1.5f);
}

// Bit k set where byte k of the 16 at p (no alignment) is not 0.
inline int NonZeroBytes(const std::uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) ^ 0xFFFF;
}

// The spin-wait hint (pause) for a loop that waits for another thread's store.
inline void SpinPause() {
    _mm_pause();
}

// ---- Gathers: four scalar loads ----
// One float that another thread may store while it is read (a host's automation value behind a
// modulation source): a relaxed atomic load, a plain move on x86.
inline float LoadFloatRelaxed(const float* cell) {
    float x;
    __atomic_load(cell, &x, __ATOMIC_RELAXED);
    return x;
}
// The floats behind a source pointer quadruple (one pointer per lane); a source may be a cell the
// host sets from its own thread.
inline F4 Gather(const float* const (&cells)[4]) {
    return F4(LoadFloatRelaxed(cells[0]), LoadFloatRelaxed(cells[1]), LoadFloatRelaxed(cells[2]),
              LoadFloatRelaxed(cells[3]));
}
inline F4 Gather(const float* base, I4 index) {
    alignas(16) std::int32_t i[4];
    index.Store(i);
    return F4(base[i[0]], base[i[1]], base[i[2]], base[i[3]]);
}
// Each lane from its own table.
inline F4 Gather(const float* const tables[4], I4 index) {
    alignas(16) std::int32_t i[4];
    index.Store(i);
    return F4(tables[0][i[0]], tables[1][i[1]], tables[2][i[2]], tables[3][i[3]]);
}

// The two neighbouring floats at each lane's pointer, for a linear blend: lo gets p[0] of every
// lane, hi p[1]. One 64-bit load per lane.
// Four lanes' pairs, each in the low half of its own vector (p[0], p[1], ..), as lo (the p[0] of
// every lane) and hi (the p[1]).
inline void PairsToLanes(F4 p0, F4 p1, F4 p2, F4 p3, F4& lo, F4& hi) {
    const __m128 l01 = _mm_unpacklo_ps(p0.v, p1.v); // a0 a1 b0 b1
    const __m128 l23 = _mm_unpacklo_ps(p2.v, p3.v); // a2 a3 b2 b3
    lo = _mm_movelh_ps(l01, l23);
    hi = _mm_movehl_ps(l23, l01);
}
inline void GatherPairs(const float* const (&at)[4], F4& lo, F4& hi) {
    // An unaligned 64-bit load: a pair may start on any float.
    const auto pair = [](const float* p) {
        return F4(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    };
    PairsToLanes(pair(at[0]), pair(at[1]), pair(at[2]), pair(at[3]), lo, hi);
}

// Each lane blends entries i and i + 1 of its own table by frac.
inline F4 GatherLerp(const float* const tables[4], I4 index, F4 frac) {
    const F4 a = Gather(tables, index);
    const F4 b = Gather(tables, index + I4(1));
    return a + (b - a) * frac;
}

// ---- Two lanes of doubles ----
// The diode ladder runs lanes 1 and 2 of a vector in double precision.
struct M2 {
    __m128d v;

    // A 64-bit-per-lane mask stored as four int32 words, two per lane (16-byte aligned).
    static M2 Load(const std::int32_t* p) { return {_mm_load_pd(reinterpret_cast<const double*>(p))}; }
};

struct D2 {
    __m128d v;

    D2() = default;
    constexpr D2(__m128d x) : v(x) {}
    explicit D2(double x) : v(_mm_set1_pd(x)) {}

    static D2 Load(const double* p) { return _mm_load_pd(p); }
    void Store(double* p) const { _mm_store_pd(p, v); }
    double operator[](int lane) const {
        alignas(16) double t[2];
        _mm_store_pd(t, v);
        return t[lane & 1];
    }
};

inline D2 operator+(D2 a, D2 b) {
    return _mm_add_pd(a.v, b.v);
}
inline D2 operator-(D2 a, D2 b) {
    return _mm_sub_pd(a.v, b.v);
}
inline D2 operator*(D2 a, D2 b) {
    return _mm_mul_pd(a.v, b.v);
}
inline D2 operator/(D2 a, D2 b) {
    return _mm_div_pd(a.v, b.v);
}
inline D2 operator*(double a, D2 b) {
    return D2(a) * b;
}
inline D2 Min(D2 a, D2 b) {
    return _mm_min_pd(a.v, b.v);
}
inline D2 Max(D2 a, D2 b) {
    return _mm_max_pd(a.v, b.v);
}
inline D2 Clamp(D2 x, double lo, double hi) {
    return Min(Max(x, D2(lo)), D2(hi));
}
// Lanes 1 and 2 of a as doubles; back as lanes 1 and 2 of a vector whose lanes 3 and 4 are 0.
inline D2 LowToDouble(F4 a) {
    return _mm_cvtps_pd(a.v);
}
inline F4 ToFloat(D2 a) {
    return _mm_cvtpd_ps(a.v);
}
// Lanes 1 and 2 of a truncated toward zero (each within the int32 range), as lanes 1 and 2 of an
// I4 whose lanes 3 and 4 are 0; lanes 1 and 2 of an I4 as doubles.
inline I4 TruncToInt(D2 a) {
    return _mm_cvttpd_epi32(a.v);
}
inline D2 LowToDouble(I4 a) {
    return _mm_cvtepi32_pd(a.v);
}
// Lanes 1 and 2 of a mask, each widened to 64 bits.
inline M2 WidenLow(M4 m) {
    return {_mm_castps_pd(_mm_unpacklo_ps(m.v, m.v))};
}
inline D2 Select(M2 m, D2 a, D2 b) {
    return _mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v));
}

// Four lanes from memory in one vector move the compiler must take as it stands: it cannot split
// the load or read the cells again. x86 reads every 4-aligned cell whole within such a load, so
// each lane is as one relaxed load of its cell would find it (RelaxedLanes.h).
inline F4 LoadLanesWhole(const float* lanes) {
    F4 x;
    asm("movups %1, %0" : "=x"(x.v) : "m"(*reinterpret_cast<const float(*)[4]>(lanes)));
    return x;
}
inline I4 LoadLanesWhole(const std::int32_t* lanes) {
    I4 x;
    asm("movdqu %1, %0" : "=x"(x.v) : "m"(*reinterpret_cast<const std::int32_t(*)[4]>(lanes)));
    return x;
}
// Two neighbouring floats (lanes 1 and 2; 3 and 4 are 0) in one 64-bit move, taken as it stands.
inline F4 LoadPairWhole(const float* p) {
    F4 x;
    asm("movq %1, %0" : "=x"(x.v) : "m"(*reinterpret_cast<const float(*)[2]>(p)));
    return x;
}

} // namespace mv
