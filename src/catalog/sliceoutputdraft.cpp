/*
 * Converts the stored outputs of a draft into editor rows and the edited rows back into finished
 * plates. Both directions walk the plates in the same order and leave the draft itself unchanged.
 */
#include "catalog/sliceoutputdraft.h"

#include "composer/platerror.h"

std::vector<std::vector<ComponentDraft>> SliceOutputDraft::rows() const {
    std::vector<std::vector<ComponentDraft>> all;
    for (const ProductPlate& plate : plates) {
        std::vector<ComponentDraft> drafts;
        for (const ComponentAmount& output : plate.output)
            drafts.emplace_back(output);
        if (drafts.empty())
            drafts.emplace_back();
        all.push_back(std::move(drafts));
    }
    return all;
}

std::vector<ProductPlate> SliceOutputDraft::finished(const std::vector<std::vector<ComponentDraft>>& rows,
                                                     bool colorsConfirmed) const {
    const QStringList allowed = product.printedCodes();
    std::vector<ProductPlate> done;
    for (size_t index = 0; index < plates.size(); ++index) {
        const ProductPlate& plate = plates[index];
        const std::vector<ComponentDraft> none;
        // With three plates but two row lists, the third plate is checked with an empty list
        // instead of reading past the end.
        const std::vector<ComponentDraft>& typed = index < rows.size() ? rows[index] : none;
        std::vector<ComponentAmount> outputs;
        try {
            outputs = ComponentDraft::amounts(typed, allowed);
        } catch (const PlateError& failure) {
            throw PlateError(QStringLiteral("盘 %1 · %2").arg(plate.number).arg(failure.message()));
        }
        for (ComponentAmount& output : outputs) {
            std::vector<QString> colours;
            for (const ComponentAmount& line : product.assembly)
                if (line.code == output.code) {
                    // The first assembly line with this code decides; a line without colours gives
                    // an empty list.
                    colours = line.colorIDs.value_or(std::vector<QString>());
                    break;
                }
            // Confirmation matters only for outputs that have colours. This error is thrown
            // outside the try block above, so it carries no plate number.
            if (!colours.empty() && !colorsConfirmed)
                throw PlateError(QStringLiteral("请先核对实际耗材槽与组件配色。"));
            output.colorIDs = colours;
        }
        ProductPlate finishedPlate = plate;
        finishedPlate.output = std::move(outputs);
        done.push_back(std::move(finishedPlate));
    }
    return done;
}
