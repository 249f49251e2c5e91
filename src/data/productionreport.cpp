/*
 * Measures what a set of runs yields against a product's assembly, and proposes runs that would
 * meet a target. The constructor does all the measuring once and fills the fields; printable and
 * complete only read them. The proposal works the other way round: it starts from the missing
 * pieces and picks plates until no candidate helps any more. Both skip plates whose colors do not
 * match the product, and both keep piece and copy counts in saturating arithmetic.
 */
#include "data/productionreport.h"

#include "data/rackgrouping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

// The report never fails: counts from unchecked stored data saturate at the
// 64-bit limits instead of overflowing.
qint64 saturatedAdd(qint64 a, qint64 b) {
    qint64 out;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return out;
}

qint64 saturatedSubtract(qint64 a, qint64 b) {
    qint64 out;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return out;
}

qint64 saturatedMultiply(qint64 a, qint64 b) {
    qint64 out;
    if (__builtin_mul_overflow(a, b, &out))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return out;
}

} // namespace

ProductionReport::ProductionReport(const Product& product, qint64 target,
                                   const std::vector<ProductionCandidate>& candidates,
                                   const std::vector<ProductionRun>& runs, const CountMap& externalReady,
                                   const CountMap& stock, const PriceMap& prices) {
    // Candidate keys are unique; should one repeat, the first candidate wins.
    std::map<SlicePlateKey, const ProductPlate*> plateFor;
    for (const ProductionCandidate& candidate : candidates)
        plateFor.emplace(candidate.id, &candidate.plate);

    // Counting starts from the stock, so produced means pieces at hand plus pieces printed. With 4
    // in stock, 5 copies of a plate that yields 3 bring the tally to 19.
    CountMap tally = stock;
    double material = 0;
    bool priced = true;
    for (const ProductionRun& run : runs) {
        const auto found = plateFor.find(run.id);
        // The lookup test must come first, since the color check dereferences the entry found. A
        // run rejected here adds nothing to any total, but its count blocks printable, complete
        // and the material cost.
        if (found == plateFor.end() || !Operations::colorsMatch(*found->second, product) || run.copies < 1 ||
            run.copies > ProductionPlan::maxCopies) {
            ++unresolvedRuns;
            continue;
        }
        const ProductPlate& plate = *found->second;
        for (const ComponentAmount& output : plate.output) {
            qint64& pieces = tally[output.code];
            pieces = saturatedAdd(pieces, saturatedMultiply(output.quantity, run.copies));
        }
        plates = saturatedAdd(plates, run.copies);
        seconds += double(run.copies) * double(plate.seconds);
        grams += double(run.copies) * plate.grams;
        if (const std::optional<double> cost = plate.cost(prices, product.costPerKilogram))
            material += *cost * double(run.copies);
        else
            priced = false;
    }

    for (const ComponentAmount& component : product.assembly) {
        // A bought part is counted from externalReady alone, even if a plate should output its
        // code.
        const qint64 produced =
            component.isExternal() ? countIn(externalReady, component.code) : countIn(tally, component.code);
        lines.push_back(
            Line{component, saturatedMultiply(component.quantity, target), std::max<qint64>(produced, 0)});
    }
    // The scarcest component decides: 19 pieces at 2 per unit and 8 at 1 per unit make min(9, 8) =
    // 8 units. The guard keeps the starting maximum from showing as the result when there are no
    // lines. The divisor is at least 1, so a quantity of 0 cannot divide by zero.
    if (!lines.empty()) {
        completeUnits = std::numeric_limits<qint64>::max();
        for (const Line& line : lines)
            completeUnits =
                std::min(completeUnits, line.produced / std::max<qint64>(line.component.quantity, 1));
    }
    // A sum that left the finite range is no cost at all: it could never be
    // written to the book.
    if (unresolvedRuns == 0 && priced && std::isfinite(material))
        materialCost = material;
}

bool ProductionReport::printable() const {
    return plates > 0 && unresolvedRuns == 0 &&
           std::none_of(lines.begin(), lines.end(),
                        [](const Line& line) { return !line.component.isExternal() && line.shortage() > 0; });
}

bool ProductionReport::complete() const {
    // Without lines, none_of would be true, so an empty assembly is ruled out explicitly.
    return !lines.empty() && unresolvedRuns == 0 &&
           std::none_of(lines.begin(), lines.end(), [](const Line& line) { return line.shortage() > 0; });
}

std::vector<ProductionRun> ProductionReport::suggest(const Product& product, qint64 target,
                                                     const std::vector<ProductionCandidate>& candidates,
                                                     bool fastest, const CountMap& stock) {
    // Pieces still to print per component, never below 0. At 2 per unit, a target of 10 and 4 in
    // stock leave 16.
    CountMap need;
    for (const ComponentAmount& line : product.assembly)
        if (!line.isExternal())
            need[line.code] = std::max<qint64>(
                saturatedSubtract(saturatedMultiply(line.quantity, target), countIn(stock, line.code)), 0);

    // Output lines below 1 piece can only come from unchecked data; they
    // yield nothing, and dividing by them would never end.
    const auto yields = [](const ComponentAmount& output) { return output.quantity >= 1; };

    std::vector<qint64> copies(candidates.size(), 0);
    // Each round picks one plate and prints it until at least one needed component is covered.
    // Needs never grow, so the rounds end. A component that no matching plate yields stays
    // uncovered, and the result then serves only the others.
    for (;;) {
        std::optional<size_t> best;
        double bestScore = 0;
        qint64 bestWaste = 0;
        qint64 bestSeconds = 0;
        for (size_t i = 0; i < candidates.size(); ++i) {
            const ProductPlate& plate = candidates[i].plate;
            if (!Operations::colorsMatch(plate, product))
                continue;
            qint64 useful = 0;
            qint64 total = 0;
            for (const ComponentAmount& output : plate.output) {
                if (!yields(output))
                    continue;
                total = saturatedAdd(total, output.quantity);
                // Only pieces still needed count as useful. With 10 of A and 4 of B needed, a
                // plate yielding 4 A and 1 B scores 5 with no waste; once only 1 B is needed, it
                // scores 1 and wastes 4.
                const qint64 value = std::min(countIn(need, output.code), output.quantity);
                if (value > 0)
                    useful = saturatedAdd(useful, value);
            }
            if (useful == 0)
                continue;
            const qint64 waste = total - useful;
            // A plate time below 1 second gets a huge divisor, which avoids dividing by zero and
            // puts the plate behind those with a usual print time.
            const double score = fastest ? double(useful) / (plate.seconds < 1 ? 1e12 : double(plate.seconds))
                                         : double(useful);
            // Ties go to less waste, then to the shorter print, then to the earlier candidate,
            // because the comparisons are strict.
            const bool better = !best || score > bestScore ||
                                (score == bestScore &&
                                 (waste < bestWaste || (waste == bestWaste && plate.seconds < bestSeconds)));
            if (better) {
                best = i;
                bestScore = score;
                bestWaste = waste;
                bestSeconds = plate.seconds;
            }
        }
        if (!best)
            break;

        const ProductPlate& plate = candidates[*best].plate;
        qint64 prints = std::numeric_limits<qint64>::max();
        for (const ComponentAmount& output : plate.output) {
            const qint64 wanted = countIn(need, output.code);
            // Rounds up, and takes the smallest count among the needed outputs. For 10 A and 4 B
            // from a plate of 4 A and 1 B that is min(3, 4) = 3, which leaves A at 0 and B at 1
            // for the next round to choose afresh.
            if (yields(output) && wanted > 0)
                prints = std::min(prints, wanted / output.quantity + (wanted % output.quantity != 0 ? 1 : 0));
        }
        // A plate can win again in a later round, so its prints add up.
        copies[*best] = saturatedAdd(copies[*best], prints);
        for (const ComponentAmount& output : plate.output) {
            const auto wanted = need.find(output.code);
            if (yields(output) && wanted != need.end())
                wanted->second = std::max<qint64>(
                    saturatedSubtract(wanted->second, saturatedMultiply(output.quantity, prints)), 0);
        }
    }

    // Candidate keys are unique; should one repeat, its copies join the run
    // of the first, so the suggestion never holds two runs of one plate.
    std::vector<ProductionRun> runs;
    // Runs come out in candidate order, not in the order in which plates were picked.
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (copies[i] == 0)
            continue;
        const auto same = std::find_if(runs.begin(), runs.end(),
                                       [&](const ProductionRun& run) { return run.id == candidates[i].id; });
        if (same != runs.end())
            same->copies = saturatedAdd(same->copies, copies[i]);
        else
            runs.push_back(ProductionRun{candidates[i].id, copies[i]});
    }
    return runs;
}
