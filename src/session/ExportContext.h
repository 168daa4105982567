#pragma once
// What the aggregation and the balance checks take from the open data set and the job, built
// in one place for the wizard (its preview and summary) and for kaldeo-export, so that both
// check a data set against the same facts.
#include "aggregation/BalanceRecords.h"
#include "checks/BalanceChecks.h"

class TComDataExport;

// The aggregation's facts of the data set open in the data module (accInf()).
TAggregationFacts OpenDataSetFacts();

// The checks' context of a run: the job's company name, slots and tax basis, the data set's
// own tax basis and its medical switch.
TCheckContext ExportCheckContext(const TComDataExport& job);
