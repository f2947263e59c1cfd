/* 10,000 pairs Arc0000 .. Arc9999 and Arc0000GetVersion .. Arc9999GetVersion: 20,000
 * exported names for the prefix discovery benchmark, written out by the preprocessor. */
#define EXPORT_VERSION 100
#include "exports.h"

#define PAIR(n) EXPORT(n, Command) EXPORT(n##GetVersion, Version)
#define ONES(p) PAIR(p##0) PAIR(p##1) PAIR(p##2) PAIR(p##3) PAIR(p##4) PAIR(p##5) PAIR(p##6) PAIR(p##7) PAIR(p##8) PAIR(p##9)
#define TENS(p) ONES(p##0) ONES(p##1) ONES(p##2) ONES(p##3) ONES(p##4) ONES(p##5) ONES(p##6) ONES(p##7) ONES(p##8) ONES(p##9)
#define HUNDREDS(p) TENS(p##0) TENS(p##1) TENS(p##2) TENS(p##3) TENS(p##4) TENS(p##5) TENS(p##6) TENS(p##7) TENS(p##8) TENS(p##9)
#define THOUSANDS(p) HUNDREDS(p##0) HUNDREDS(p##1) HUNDREDS(p##2) HUNDREDS(p##3) HUNDREDS(p##4) HUNDREDS(p##5) HUNDREDS(p##6) HUNDREDS(p##7) HUNDREDS(p##8) HUNDREDS(p##9)

THOUSANDS(Arc)
