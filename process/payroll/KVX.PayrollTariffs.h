// The tariffs of the paycheck calculation: the income tax withheld from wages
// (ISR) by the month, fifteen-day and fourteen-day tariffs, the employment
// subsidy that reduces it, the 2018 monthly tariff kept for the formulas that
// still name it, and the employee's share of the social-security quotas.
//
// The tables are the published ones of the years they belong to; they carry
// no dates and are the only copy in the program (KVX.PayrollTariffs.cpp).
//
// Rounding: the tax authority prescribes none inside a tariff; the payroll
// keeps four decimals with halves to even at each product or quotient. The
// limits are whole cents: an amount with a fraction of a cent between two
// brackets (644.585) belongs to the lower one. Amounts of 0 or less and
// above the last limit have tax and subsidy 0.
//
// Thread safety: pure functions over constant tables.
#pragma once

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace kvx::process::payroll {

// The pay periods of the tariffs, numbered as the formulas know them.
enum class TTariffPeriod : int { Month = 0, FifteenDays = 1, FourteenDays = 2 };

// The ISR of `amount` by the period's tariff: (amount - lower limit) times
// the percentage, then divided by 100, each step at four decimals with
// halves to even, plus the fixed fee; less the period's subsidy unless
// `gross`. Negative when the subsidy exceeds the tax.
Currency CalcISRTariff(TTariffPeriod period, Currency amount, bool gross);

// The monthly ISR of the 2018 tariff less the 2018 monthly subsidy. In that
// tariff the second bracket starts at 578.52, the first one's upper limit:
// 578.52 itself belongs to the first.
Currency CalcISR2018(Currency amount);

// The daily UMA (the social-security reference unit) in force on `date_to`
// (days compared, times ignored): 89.62 after 31 January 2021, 86.88 after
// 31 January 2020, 84.49 after 31 January 2019, else 0.
Currency UmaOn(TDateTime date_to);

// The employee's social-security quota for `days` days of the base wage
// `base_wage`, with the UMA of `date_to`: the shares 0.004 on the base wage
// above three UMA, and 0.00375, 0.0025, 0.00625 and 0.01125 on the whole
// base wage. Worked in exact fixed point and rounded once to four decimals,
// halves to even (`days` is taken at four decimals first).
Currency CalcIMSSQuota(double days, Currency base_wage, TDateTime date_to);

}  // namespace kvx::process::payroll
