/*
 * Tries each lag from 0 to maxLag and keeps the best ratio. For each lag it sums the reference's
 * energy and the squared difference against decoded shifted by that lag. Lags with no signal
 * energy are skipped; if every lag is skipped, snrDb stays at minus infinity and lag stays at 0.
 */
#include "voice_snr.hpp"

#include <cmath>
#include <limits>

namespace voice_ref
{

SnrResult snr(const std::vector<int16_t> &reference, const std::vector<int16_t> &decoded,
              std::size_t skip, int maxLag)
{
    SnrResult best;
    best.snrDb = -std::numeric_limits<double>::infinity();
    for (int lag = 0; lag <= maxLag; lag++)
    {
        double signal = 0.0;
        double error = 0.0;
        for (std::size_t n = skip;
             n + static_cast<std::size_t>(lag) < decoded.size() && n < reference.size(); n++)
        {
            const double x = reference[n];
            const double y = decoded[n + static_cast<std::size_t>(lag)];
            signal += x * x;
            error += (x - y) * (x - y);
        }
        if (signal <= 0.0)
        {
            continue;
        }
        // Zero error is reported as 200 dB; otherwise, for example, signal 100 and error 1 give 20
        // dB.
        const double db = (error <= 0.0) ? 200.0 : 10.0 * std::log10(signal / error);
        if (db > best.snrDb)
        {
            best.snrDb = db;
            best.lag = lag;
        }
    }
    return best;
}

} // namespace voice_ref
