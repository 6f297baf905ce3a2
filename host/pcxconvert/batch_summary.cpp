/*
 * Turns the reports of a batch into its closing text. The decision to print and the figure printed
 * count converted inputs through the same helper, so they agree. The reports are only read, and
 * the text is returned, not printed.
 */
#include "host/pcxconvert/batch_summary.h"

#include <algorithm>
#include <cstdio>

#include "host/pcxconvert/display_name.h"

namespace pcxhost {
namespace {

std::size_t Converted(const std::vector<FileReport>& reports) {
    return std::count_if(reports.begin(), reports.end(),
                         [](const FileReport& report) { return report.ok; });
}

}  // namespace

bool WantsSummary(const BatchOutcome& outcome) {
    const std::size_t converted = Converted(outcome.reports);
    const bool failed = converted < outcome.reports.size() || outcome.emptyFolder;
    // Two converted of two give true, and so does one of three, since the other two failed. A lone
    // input gives false whether it failed or not, and so does an empty list.
    return converted > 1 || (outcome.reports.size() > 1 && failed);
}

std::string BatchSummary(const BatchOutcome& outcome) {
    int written = 0, damaged = 0, refused = 0;
    for (const FileReport& report : outcome.reports) {
        written += report.pagesWritten;
        damaged += report.pagesDamaged;
        refused += report.pagesRefused;
    }
    const std::size_t inputs = outcome.reports.size();
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", outcome.seconds);
    std::string text = "pcxconvert: " + std::to_string(Converted(outcome.reports)) + " of " +
                       std::to_string(inputs) + (inputs == 1 ? " input" : " inputs") +
                       " converted, " + std::to_string(written) +
                       (written == 1 ? " page" : " pages") + " written, " +
                       std::to_string(damaged) + " damaged, " + std::to_string(refused) +
                       " refused, " + std::to_string(outcome.skipped) + " skipped, " + time + "\n";
    // A failed report without a reason, as a broken pipe leaves it, lowers the count above but
    // gets no line here.
    for (const FileReport& report : outcome.reports)
        if (!report.ok && !report.reason.empty())
            text +=
                "pcxconvert: failed: " + DisplayName(report.input) + ": " + report.reason + "\n";
    return text;
}

}  // namespace pcxhost
