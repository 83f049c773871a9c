#!/usr/bin/python3
# The expected values of MannWhitney.PValuesAgreeWithScipy and
# MannWhitney.HodgesLehmannRatioAndItsInterval (baseline_test.cpp), computed
# once with SciPy (Debian's python3-scipy) and stored in the test, which
# needs no Python. One-sided: that x lies below y. Takes about two minutes.
import itertools
import math
import random

import numpy as np
from scipy import stats


def u_of(x, y, axis=-1):
    return stats.mannwhitneyu(x, y, axis=axis, method='asymptotic').statistic


def permutation_p(x, y):
    # Every split of the pooled values: the exact distribution given the ties.
    return stats.permutation_test((x, y), u_of, permutation_type='independent', alternative='less',
                                  n_resamples=np.inf, vectorized=True).pvalue


def listed(values):
    return '{' + ', '.join(repr(v) for v in values) + '}'


random.seed(7)
tied = [
    ("complete separation, 4 against 5, one tie", [13.10, 13.12, 13.12, 13.20], [14.05, 14.10, 14.15, 14.20, 14.22]),
    ("a tie across the sides", [1, 2, 3, 4], [4, 5, 6, 7, 8]),
    ("ties, separated", [1, 2, 2, 3, 4], [3, 4, 5, 5, 6, 7]),
    ("ties, overlapping", [10, 10, 11, 12, 12, 13], [9, 10, 10, 11, 11, 12]),
    ("ties, the other way", [9, 10, 10, 11, 11, 12], [10, 10, 11, 12, 12, 13]),
    ("three-way ties", [40.1, 40.1, 40.1, 40.2, 40.0], [40.1, 40.2, 40.2, 40.3, 40.3]),
    ("all tied but one", [5, 5, 5, 5], [5, 5, 5, 6]),
]
tied.append(("11 against 11 to one decimal", [round(random.gauss(14.0, 0.08), 1) for _ in range(11)],
             [round(random.gauss(14.05, 0.08), 1) for _ in range(11)]))
tied.append(("20 against 5 to one decimal", [round(random.gauss(20.0, 0.3), 1) for _ in range(20)],
             [round(random.gauss(20.5, 0.3), 1) for _ in range(5)]))
for name, x, y in tied:
    print('{"%s", %s, %s, %.17g, true},' % (name, listed(x), listed(y), permutation_p(x, y)))

untied = [("3 against 3, separated", [1, 2, 3], [4, 5, 6]), ("3 against 3, one swap", [1, 2, 4], [3, 5, 6]),
          ("interleaved", [1, 3, 5, 7], [2, 4, 6, 8]), ("the wrong way", [4, 5, 6], [1, 2, 3]),
          ("25 against 25, separated", list(range(25)), [100 + i for i in range(25)])]
y = [i * 1.0 + 1 for i in range(0, 50, 2)]
y[3], y[10] = -1.5, -3.5
untied.append(("25 against 25, interleaved", [i * 1.0 for i in range(0, 50, 2)], y))
for name, x, y in untied:
    p = stats.mannwhitneyu(x, y, alternative='less', method='exact').pvalue
    print('{"%s", %s, %s, %.17g, true},' % (name, listed(x), listed(y), p))

random.seed(11)
x = [round(random.gauss(14.0, 0.08), 1) for _ in range(30)]
y = [round(random.gauss(14.04, 0.08), 1) for _ in range(31)]
p = stats.mannwhitneyu(x, y, alternative='less', method='asymptotic').pvalue
print('{"30 against 31 to one decimal", %s, %s, %.17g, false},' % (listed(x), listed(y), p))
print('26 against 35, separated: %.17g' %
      stats.mannwhitneyu(list(range(26)), [100 + i for i in range(35)], alternative='less', method='asymptotic').pvalue)


def u_at_most(n1, n2, u):
    # P(U <= u) without ties, by counting every ordering.
    splits = list(itertools.combinations(range(n1 + n2), n1))
    return sum(sum(c) - n1 * (n1 - 1) // 2 <= u for c in splits) / len(splits)


def hodges_lehmann(x, y, confidence=0.95):
    logs = sorted(math.log(b) - math.log(a) for a in x for b in y)
    n = len(logs)
    middle = logs[n // 2] if n % 2 else (logs[n // 2 - 1] + logs[n // 2]) / 2
    k = 0
    while k < n // 2 and u_at_most(len(x), len(y), k) <= (1 - confidence) / 2:
        k += 1
    if k == 0:
        return math.exp(middle), None, None
    return math.exp(middle), math.exp(logs[k - 1]), math.exp(logs[n - k])


for x, y in [([40.0, 40.1, 39.9, 40.2, 39.8], [36.0, 36.1, 35.9, 36.2, 35.8]),
             ([14.05, 14.10, 14.15, 14.20, 14.22], [13.10, 13.12, 13.12, 13.20]),
             ([40, 33, 42, 34, 39], [36, 41, 32, 35, 33]),
             ([0.410, 0.412, 0.415, 0.409, 0.411, 0.413], [0.440, 0.452, 0.437, 0.445, 0.449, 0.441]),
             ([10, 11, 12], [13, 14, 15])]:
    ratio, low, high = hodges_lehmann(x, y)
    print('{%s, %s, %.17g, %s, %r, %r},' % (listed(x), listed(y), ratio, 'true' if low else 'false', low or 0, high or 0))
