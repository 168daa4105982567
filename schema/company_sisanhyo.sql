/* Trial balance computed from the journal, shared by the general and the medical
   SP_SISANHYO (company_general.sql, company_medical.sql).

   Inputs: TAX 1 = tax-excluded amounts, anything else tax-included; SCODE and BCODE limit
   the journal to one branch or department ('' = all); JIGYOU limits it to the facilities
   whose MB_JIGYOU shares a bit with it (0 = all). Opening balances are never limited.

   Rows, in statement order (KAMOKUMST.SORTNO): one row per account, HOJCNT = the number of
   its registered sub-accounts, followed directly by its sub-account rows with the same
   KCODE. When part of the account's amounts belongs to no registered sub-account (journal
   lines without or with an unknown sub-account code, or an opening balance not spread over
   the sub-accounts), the first sub-account row has an empty HCODE and carries that
   remainder, so the sub-account rows always add up to their account. KAISIZAN is the
   opening balance on the account's own side; KARnn and KASnn are the debit and credit
   amounts of period nn (slot nn - 1): a journal line falls into the accounting month of
   its date (months end on the closing day SIME), an adjustment line (SEIRI 1) into the
   adjustment period of its quarter, a closing line (SEIRI 2) into the closing period of the
   year (16 for a twelve-month year). Dates before the year start count in the first month,
   dates after its end in the last one.

   With TAX 1 the consumption tax of every line (ZEIGAKU) leaves its account and goes to
   the provisional consumption tax account of its side: debit tax to the account of the
   system name 仮払消費税, credit tax to 仮受消費税. Debits equal credits in each period in
   both bases. */

CREATE EXCEPTION E_SISANHYO 'trial balance';

SET TERM ^ ;

CREATE PROCEDURE SP_SISANHYO_CORE (TAX INTEGER, SCODE VARCHAR(4) CHARACTER SET NONE,
                                   BCODE VARCHAR(4) CHARACTER SET NONE, JIGYOU INTEGER)
  RETURNS (GROUPM1 VARCHAR(4) CHARACTER SET NONE, GROUPM2 VARCHAR(4) CHARACTER SET NONE,
           USERCODE VARCHAR(10), KCODE VARCHAR(10) CHARACTER SET NONE, KNAME VARCHAR(30),
           BSPL VARCHAR(1) CHARACTER SET NONE, TAISHAKU INTEGER, HOJCNT INTEGER,
           HCODE VARCHAR(10) CHARACTER SET NONE, HNAME VARCHAR(30), KAISIZAN NUMERIC(18,4),
           KAR01 NUMERIC(18,4), KAR02 NUMERIC(18,4), KAR03 NUMERIC(18,4), KAR04 NUMERIC(18,4),
           KAR05 NUMERIC(18,4), KAR06 NUMERIC(18,4), KAR07 NUMERIC(18,4), KAR08 NUMERIC(18,4),
           KAR09 NUMERIC(18,4), KAR10 NUMERIC(18,4), KAR11 NUMERIC(18,4), KAR12 NUMERIC(18,4),
           KAR13 NUMERIC(18,4), KAR14 NUMERIC(18,4), KAR15 NUMERIC(18,4), KAR16 NUMERIC(18,4),
           KAS01 NUMERIC(18,4), KAS02 NUMERIC(18,4), KAS03 NUMERIC(18,4), KAS04 NUMERIC(18,4),
           KAS05 NUMERIC(18,4), KAS06 NUMERIC(18,4), KAS07 NUMERIC(18,4), KAS08 NUMERIC(18,4),
           KAS09 NUMERIC(18,4), KAS10 NUMERIC(18,4), KAS11 NUMERIC(18,4), KAS12 NUMERIC(18,4),
           KAS13 NUMERIC(18,4), KAS14 NUMERIC(18,4), KAS15 NUMERIC(18,4), KAS16 NUMERIC(18,4))
AS
  DECLARE VARIABLE E0 DATE;
  DECLARE VARIABLE E1 DATE;
  DECLARE VARIABLE E2 DATE;
  DECLARE VARIABLE E3 DATE;
  DECLARE VARIABLE E4 DATE;
  DECLARE VARIABLE E5 DATE;
  DECLARE VARIABLE E6 DATE;
  DECLARE VARIABLE E7 DATE;
  DECLARE VARIABLE E8 DATE;
  DECLARE VARIABLE E9 DATE;
  DECLARE VARIABLE E10 DATE;
  DECLARE VARIABLE E11 DATE;
  DECLARE VARIABLE KISHU DATE;
  DECLARE VARIABLE KIMATU DATE;
  DECLARE VARIABLE SIME INTEGER;
  DECLARE VARIABLE BASE DATE;
  DECLARE VARIABLE M DATE;
  DECLARE VARIABLE G INTEGER;
  DECLARE VARIABLE I INTEGER;
  DECLARE VARIABLE CLOSESLOT INTEGER;
  DECLARE VARIABLE USETAX INTEGER;
  DECLARE VARIABLE TAXDR VARCHAR(10) CHARACTER SET NONE;
  DECLARE VARIABLE TAXCR VARCHAR(10) CHARACTER SET NONE;
  DECLARE VARIABLE TAXSUM NUMERIC(18,4);
  DECLARE VARIABLE A_KAISIZAN NUMERIC(18,4);
  DECLARE VARIABLE A_KAR01 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR02 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR03 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR04 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR05 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR06 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR07 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR08 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR09 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR10 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR11 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR12 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR13 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR14 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR15 NUMERIC(18,4);
  DECLARE VARIABLE A_KAR16 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS01 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS02 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS03 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS04 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS05 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS06 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS07 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS08 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS09 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS10 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS11 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS12 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS13 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS14 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS15 NUMERIC(18,4);
  DECLARE VARIABLE A_KAS16 NUMERIC(18,4);
BEGIN
  USETAX = IIF(TAX = 1, 1, 0);
  SCODE = COALESCE(SCODE, '');
  BCODE = COALESCE(BCODE, '');
  JIGYOU = COALESCE(JIGYOU, 0);

  SELECT FIRST 1 CAST(D.KISHU AS DATE), CAST(D.KIMATU AS DATE), COALESCE(D.SIME, 99)
    FROM ACCDEF1 D ORDER BY D.REC INTO :KISHU, :KIMATU, :SIME;
  IF (KISHU IS NULL OR KIMATU IS NULL) THEN
    EXCEPTION E_SISANHYO 'ACCDEF1 has no fiscal year (KISHU, KIMATU)';
  IF (NOT (SIME BETWEEN 1 AND 28 OR SIME = 99)) THEN
    EXCEPTION E_SISANHYO 'ACCDEF1.SIME is not a closing day: ' || SIME;

  /* The accounting month containing a date ends on day SIME of the same calendar month,
     or of the next one when the date lies past SIME. BASE is the first calendar month whose
     closing date ends the first accounting month. */
  BASE = DATEADD(1 - EXTRACT(DAY FROM KISHU) DAY TO KISHU);
  IF (SIME <> 99 AND SIME < EXTRACT(DAY FROM KISHU)) THEN
    BASE = DATEADD(1 MONTH TO BASE);
  M = DATEADD(1 - EXTRACT(DAY FROM KIMATU) DAY TO KIMATU);
  IF (SIME <> 99 AND SIME < EXTRACT(DAY FROM KIMATU)) THEN
    M = DATEADD(1 MONTH TO M);
  G = (EXTRACT(YEAR FROM M) - EXTRACT(YEAR FROM BASE)) * 12 + EXTRACT(MONTH FROM M) - EXTRACT(MONTH FROM BASE);
  IF (G < 0 OR G > 11) THEN
    EXCEPTION E_SISANHYO 'the fiscal year must have 1 to 12 months';
  CLOSESLOT = (G / 3) * 4 + 3;
  I = 0;
  WHILE (I <= G) DO
  BEGIN
    M = DATEADD(I MONTH TO BASE);
    IF (SIME = 99) THEN
      M = DATEADD(-1 DAY TO DATEADD(1 MONTH TO M));
    ELSE
      M = DATEADD(SIME - 1 DAY TO M);
    IF (I = 0) THEN E0 = M;
    ELSE IF (I = 1) THEN E1 = M;
    ELSE IF (I = 2) THEN E2 = M;
    ELSE IF (I = 3) THEN E3 = M;
    ELSE IF (I = 4) THEN E4 = M;
    ELSE IF (I = 5) THEN E5 = M;
    ELSE IF (I = 6) THEN E6 = M;
    ELSE IF (I = 7) THEN E7 = M;
    ELSE IF (I = 8) THEN E8 = M;
    ELSE IF (I = 9) THEN E9 = M;
    ELSE IF (I = 10) THEN E10 = M;
    ELSE IF (I = 11) THEN E11 = M;
    I = I + 1;
  END

  /* One pass over the journal: its lines summed per account, sub-account, side,
     adjustment flag and date. Everything after works on these few rows. */
  DELETE FROM SISAN_DAY;
  DELETE FROM SISAN_WORK;
  INSERT INTO SISAN_DAY (KCODE, HCODE, T, SEIRI, HIZUKE, A, Z)
    SELECT J.KCODE, J.HCODE, J.TAISHAKU, J.SEIRI, J.HIZUKE, SUM(J.KINGAKU), SUM(J.ZEIGAKU)
      FROM SIWAKE J
     WHERE J.DELFLG = 0
       AND (:SCODE = '' OR J.SCODE = :SCODE)
       AND (:BCODE = '' OR J.BCODE = :BCODE)
       AND (:JIGYOU = 0 OR EXISTS (SELECT 1 FROM SISETUMST F
                                   WHERE F.SCODE = J.SCODE
                                     AND BIN_AND(F.MB_JIGYOU, :JIGYOU) <> 0))
     GROUP BY J.KCODE, J.HCODE, J.TAISHAKU, J.SEIRI, J.HIZUKE;

  INSERT INTO SISAN_WORK (KCODE, HCODE,
      KAR01, KAR02, KAR03, KAR04, KAR05, KAR06, KAR07, KAR08, KAR09, KAR10, KAR11, KAR12, KAR13, KAR14, KAR15, KAR16, KAS01, KAS02, KAS03, KAS04, KAS05, KAS06, KAS07, KAS08, KAS09, KAS10, KAS11, KAS12, KAS13, KAS14, KAS15, KAS16)
    SELECT Y.KCODE, Y.HCODE,
      SUM(IIF(Y.T = 1 AND Y.S = 0, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 1, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 2, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 3, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 4, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 5, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 6, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 7, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 8, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 9, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 10, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 11, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 12, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 13, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 14, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 1 AND Y.S = 15, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 0, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 1, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 2, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 3, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 4, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 5, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 6, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 7, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 8, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 9, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 10, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 11, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 12, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 13, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 14, Y.A - :USETAX * Y.Z, 0)),
      SUM(IIF(Y.T = 2 AND Y.S = 15, Y.A - :USETAX * Y.Z, 0))
    FROM (SELECT X.KCODE, X.HCODE, X.T, X.A, X.Z,
                 CASE X.SEIRI WHEN 0 THEN X.M + X.M / 3 WHEN 1 THEN (X.M / 3) * 4 + 3
                              ELSE :CLOSESLOT END AS S
            FROM (SELECT D.KCODE, D.HCODE, D.T, D.SEIRI, D.A, D.Z,
                         CASE WHEN D.HIZUKE <= :E0 THEN 0 WHEN D.HIZUKE <= :E1 THEN 1 WHEN D.HIZUKE <= :E2 THEN 2 WHEN D.HIZUKE <= :E3 THEN 3 WHEN D.HIZUKE <= :E4 THEN 4 WHEN D.HIZUKE <= :E5 THEN 5 WHEN D.HIZUKE <= :E6 THEN 6 WHEN D.HIZUKE <= :E7 THEN 7 WHEN D.HIZUKE <= :E8 THEN 8 WHEN D.HIZUKE <= :E9 THEN 9 WHEN D.HIZUKE <= :E10 THEN 10 WHEN D.HIZUKE <= :E11 THEN 11 ELSE :G END AS M
                    FROM SISAN_DAY D) X) Y
    GROUP BY Y.KCODE, Y.HCODE;

  IF (USETAX = 1) THEN
  BEGIN
    SELECT FIRST 1 D.KCODE FROM ACCDEF2 D WHERE D.KNAME = '仮払消費税' INTO :TAXDR;
    SELECT FIRST 1 D.KCODE FROM ACCDEF2 D WHERE D.KNAME = '仮受消費税' INTO :TAXCR;
    SELECT COALESCE(SUM(ABS(D.Z)), 0) FROM SISAN_DAY D INTO :TAXSUM;
    IF (TAXSUM <> 0 AND (COALESCE(TAXDR, '') = '' OR COALESCE(TAXCR, '') = '')) THEN
      EXCEPTION E_SISANHYO 'tax-excluded amounts need the accounts 仮払消費税 and 仮受消費税 in ACCDEF2';
    INSERT INTO SISAN_WORK (KCODE, HCODE,
        KAR01, KAR02, KAR03, KAR04, KAR05, KAR06, KAR07, KAR08, KAR09, KAR10, KAR11, KAR12, KAR13, KAR14, KAR15, KAR16, KAS01, KAS02, KAS03, KAS04, KAS05, KAS06, KAS07, KAS08, KAS09, KAS10, KAS11, KAS12, KAS13, KAS14, KAS15, KAS16)
      SELECT IIF(Y.T = 1, :TAXDR, :TAXCR), '',
        SUM(IIF(Y.T = 1 AND Y.S = 0, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 1, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 2, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 3, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 4, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 5, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 6, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 7, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 8, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 9, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 10, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 11, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 12, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 13, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 14, Y.Z, 0)),
        SUM(IIF(Y.T = 1 AND Y.S = 15, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 0, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 1, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 2, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 3, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 4, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 5, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 6, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 7, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 8, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 9, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 10, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 11, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 12, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 13, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 14, Y.Z, 0)),
        SUM(IIF(Y.T = 2 AND Y.S = 15, Y.Z, 0))
      FROM (SELECT X.KCODE, X.HCODE, X.T, X.A, X.Z,
                   CASE X.SEIRI WHEN 0 THEN X.M + X.M / 3 WHEN 1 THEN (X.M / 3) * 4 + 3
                                ELSE :CLOSESLOT END AS S
              FROM (SELECT D.KCODE, D.HCODE, D.T, D.SEIRI, D.A, D.Z,
                           CASE WHEN D.HIZUKE <= :E0 THEN 0 WHEN D.HIZUKE <= :E1 THEN 1 WHEN D.HIZUKE <= :E2 THEN 2 WHEN D.HIZUKE <= :E3 THEN 3 WHEN D.HIZUKE <= :E4 THEN 4 WHEN D.HIZUKE <= :E5 THEN 5 WHEN D.HIZUKE <= :E6 THEN 6 WHEN D.HIZUKE <= :E7 THEN 7 WHEN D.HIZUKE <= :E8 THEN 8 WHEN D.HIZUKE <= :E9 THEN 9 WHEN D.HIZUKE <= :E10 THEN 10 WHEN D.HIZUKE <= :E11 THEN 11 ELSE :G END AS M
                      FROM SISAN_DAY D) X) Y
       WHERE Y.Z <> 0
      GROUP BY Y.T;
  END


  FOR SELECT K.GROUPM1, K.GROUPM2, K.USERCODE, K.KCODE, K.KNAME, K.BSPL, K.TAISHAKU,
             COALESCE(K.KAISIZAN, 0)
        FROM KAMOKUMST K
       ORDER BY K.SORTNO, K.KCODE
        INTO :GROUPM1, :GROUPM2, :USERCODE, :KCODE, :KNAME, :BSPL, :TAISHAKU, :A_KAISIZAN
  DO
  BEGIN
    SELECT COUNT(*) FROM HOJOMST H WHERE H.KCODE = :KCODE INTO :HOJCNT;
    SELECT COALESCE(SUM(W.KAR01), 0),
           COALESCE(SUM(W.KAR02), 0),
           COALESCE(SUM(W.KAR03), 0),
           COALESCE(SUM(W.KAR04), 0),
           COALESCE(SUM(W.KAR05), 0),
           COALESCE(SUM(W.KAR06), 0),
           COALESCE(SUM(W.KAR07), 0),
           COALESCE(SUM(W.KAR08), 0),
           COALESCE(SUM(W.KAR09), 0),
           COALESCE(SUM(W.KAR10), 0),
           COALESCE(SUM(W.KAR11), 0),
           COALESCE(SUM(W.KAR12), 0),
           COALESCE(SUM(W.KAR13), 0),
           COALESCE(SUM(W.KAR14), 0),
           COALESCE(SUM(W.KAR15), 0),
           COALESCE(SUM(W.KAR16), 0),
           COALESCE(SUM(W.KAS01), 0),
           COALESCE(SUM(W.KAS02), 0),
           COALESCE(SUM(W.KAS03), 0),
           COALESCE(SUM(W.KAS04), 0),
           COALESCE(SUM(W.KAS05), 0),
           COALESCE(SUM(W.KAS06), 0),
           COALESCE(SUM(W.KAS07), 0),
           COALESCE(SUM(W.KAS08), 0),
           COALESCE(SUM(W.KAS09), 0),
           COALESCE(SUM(W.KAS10), 0),
           COALESCE(SUM(W.KAS11), 0),
           COALESCE(SUM(W.KAS12), 0),
           COALESCE(SUM(W.KAS13), 0),
           COALESCE(SUM(W.KAS14), 0),
           COALESCE(SUM(W.KAS15), 0),
           COALESCE(SUM(W.KAS16), 0)
      FROM SISAN_WORK W WHERE W.KCODE = :KCODE
      INTO :A_KAR01, :A_KAR02, :A_KAR03, :A_KAR04, :A_KAR05, :A_KAR06, :A_KAR07, :A_KAR08, :A_KAR09, :A_KAR10, :A_KAR11, :A_KAR12, :A_KAR13, :A_KAR14, :A_KAR15, :A_KAR16, :A_KAS01, :A_KAS02, :A_KAS03, :A_KAS04, :A_KAS05, :A_KAS06, :A_KAS07, :A_KAS08, :A_KAS09, :A_KAS10, :A_KAS11, :A_KAS12, :A_KAS13, :A_KAS14, :A_KAS15, :A_KAS16;
    HCODE = '';
    HNAME = '';
    KAISIZAN = A_KAISIZAN;
    KAR01 = A_KAR01;
    KAR02 = A_KAR02;
    KAR03 = A_KAR03;
    KAR04 = A_KAR04;
    KAR05 = A_KAR05;
    KAR06 = A_KAR06;
    KAR07 = A_KAR07;
    KAR08 = A_KAR08;
    KAR09 = A_KAR09;
    KAR10 = A_KAR10;
    KAR11 = A_KAR11;
    KAR12 = A_KAR12;
    KAR13 = A_KAR13;
    KAR14 = A_KAR14;
    KAR15 = A_KAR15;
    KAR16 = A_KAR16;
    KAS01 = A_KAS01;
    KAS02 = A_KAS02;
    KAS03 = A_KAS03;
    KAS04 = A_KAS04;
    KAS05 = A_KAS05;
    KAS06 = A_KAS06;
    KAS07 = A_KAS07;
    KAS08 = A_KAS08;
    KAS09 = A_KAS09;
    KAS10 = A_KAS10;
    KAS11 = A_KAS11;
    KAS12 = A_KAS12;
    KAS13 = A_KAS13;
    KAS14 = A_KAS14;
    KAS15 = A_KAS15;
    KAS16 = A_KAS16;
    SUSPEND;

    IF (HOJCNT > 0) THEN
    BEGIN
      /* The remainder: what the registered sub-accounts do not carry. */
      SELECT :A_KAISIZAN - COALESCE(SUM(H.KAISIZAN), 0) FROM HOJOMST H WHERE H.KCODE = :KCODE
        INTO :KAISIZAN;
      SELECT :A_KAR01 - COALESCE(SUM(W.KAR01), 0),
             :A_KAR02 - COALESCE(SUM(W.KAR02), 0),
             :A_KAR03 - COALESCE(SUM(W.KAR03), 0),
             :A_KAR04 - COALESCE(SUM(W.KAR04), 0),
             :A_KAR05 - COALESCE(SUM(W.KAR05), 0),
             :A_KAR06 - COALESCE(SUM(W.KAR06), 0),
             :A_KAR07 - COALESCE(SUM(W.KAR07), 0),
             :A_KAR08 - COALESCE(SUM(W.KAR08), 0),
             :A_KAR09 - COALESCE(SUM(W.KAR09), 0),
             :A_KAR10 - COALESCE(SUM(W.KAR10), 0),
             :A_KAR11 - COALESCE(SUM(W.KAR11), 0),
             :A_KAR12 - COALESCE(SUM(W.KAR12), 0),
             :A_KAR13 - COALESCE(SUM(W.KAR13), 0),
             :A_KAR14 - COALESCE(SUM(W.KAR14), 0),
             :A_KAR15 - COALESCE(SUM(W.KAR15), 0),
             :A_KAR16 - COALESCE(SUM(W.KAR16), 0),
             :A_KAS01 - COALESCE(SUM(W.KAS01), 0),
             :A_KAS02 - COALESCE(SUM(W.KAS02), 0),
             :A_KAS03 - COALESCE(SUM(W.KAS03), 0),
             :A_KAS04 - COALESCE(SUM(W.KAS04), 0),
             :A_KAS05 - COALESCE(SUM(W.KAS05), 0),
             :A_KAS06 - COALESCE(SUM(W.KAS06), 0),
             :A_KAS07 - COALESCE(SUM(W.KAS07), 0),
             :A_KAS08 - COALESCE(SUM(W.KAS08), 0),
             :A_KAS09 - COALESCE(SUM(W.KAS09), 0),
             :A_KAS10 - COALESCE(SUM(W.KAS10), 0),
             :A_KAS11 - COALESCE(SUM(W.KAS11), 0),
             :A_KAS12 - COALESCE(SUM(W.KAS12), 0),
             :A_KAS13 - COALESCE(SUM(W.KAS13), 0),
             :A_KAS14 - COALESCE(SUM(W.KAS14), 0),
             :A_KAS15 - COALESCE(SUM(W.KAS15), 0),
             :A_KAS16 - COALESCE(SUM(W.KAS16), 0)
        FROM SISAN_WORK W
       WHERE W.KCODE = :KCODE
         AND EXISTS (SELECT 1 FROM HOJOMST H WHERE H.KCODE = W.KCODE AND H.HCODE = W.HCODE)
        INTO :KAR01, :KAR02, :KAR03, :KAR04, :KAR05, :KAR06, :KAR07, :KAR08, :KAR09, :KAR10, :KAR11, :KAR12, :KAR13, :KAR14, :KAR15, :KAR16, :KAS01, :KAS02, :KAS03, :KAS04, :KAS05, :KAS06, :KAS07, :KAS08, :KAS09, :KAS10, :KAS11, :KAS12, :KAS13, :KAS14, :KAS15, :KAS16;
      IF (KAISIZAN <> 0 OR KAR01 <> 0 OR KAR02 <> 0 OR KAR03 <> 0 OR KAR04 <> 0 OR KAR05 <> 0
          OR KAR06 <> 0 OR KAR07 <> 0 OR KAR08 <> 0 OR KAR09 <> 0 OR KAR10 <> 0 OR KAR11 <> 0
          OR KAR12 <> 0 OR KAR13 <> 0 OR KAR14 <> 0 OR KAR15 <> 0 OR KAR16 <> 0 OR KAS01 <> 0
          OR KAS02 <> 0 OR KAS03 <> 0 OR KAS04 <> 0 OR KAS05 <> 0 OR KAS06 <> 0 OR KAS07 <> 0
          OR KAS08 <> 0 OR KAS09 <> 0 OR KAS10 <> 0 OR KAS11 <> 0 OR KAS12 <> 0 OR KAS13 <> 0
          OR KAS14 <> 0 OR KAS15 <> 0 OR KAS16 <> 0) THEN
      BEGIN
        HCODE = '';
        HNAME = '補助科目なし';
        HOJCNT = 0;
        SUSPEND;
      END
      FOR SELECT H.HCODE, H.HNAME, COALESCE(H.KAISIZAN, 0),
                 COALESCE(SUM(W.KAR01), 0),
                 COALESCE(SUM(W.KAR02), 0),
                 COALESCE(SUM(W.KAR03), 0),
                 COALESCE(SUM(W.KAR04), 0),
                 COALESCE(SUM(W.KAR05), 0),
                 COALESCE(SUM(W.KAR06), 0),
                 COALESCE(SUM(W.KAR07), 0),
                 COALESCE(SUM(W.KAR08), 0),
                 COALESCE(SUM(W.KAR09), 0),
                 COALESCE(SUM(W.KAR10), 0),
                 COALESCE(SUM(W.KAR11), 0),
                 COALESCE(SUM(W.KAR12), 0),
                 COALESCE(SUM(W.KAR13), 0),
                 COALESCE(SUM(W.KAR14), 0),
                 COALESCE(SUM(W.KAR15), 0),
                 COALESCE(SUM(W.KAR16), 0),
                 COALESCE(SUM(W.KAS01), 0),
                 COALESCE(SUM(W.KAS02), 0),
                 COALESCE(SUM(W.KAS03), 0),
                 COALESCE(SUM(W.KAS04), 0),
                 COALESCE(SUM(W.KAS05), 0),
                 COALESCE(SUM(W.KAS06), 0),
                 COALESCE(SUM(W.KAS07), 0),
                 COALESCE(SUM(W.KAS08), 0),
                 COALESCE(SUM(W.KAS09), 0),
                 COALESCE(SUM(W.KAS10), 0),
                 COALESCE(SUM(W.KAS11), 0),
                 COALESCE(SUM(W.KAS12), 0),
                 COALESCE(SUM(W.KAS13), 0),
                 COALESCE(SUM(W.KAS14), 0),
                 COALESCE(SUM(W.KAS15), 0),
                 COALESCE(SUM(W.KAS16), 0)
            FROM HOJOMST H
            LEFT JOIN SISAN_WORK W ON W.KCODE = H.KCODE AND W.HCODE = H.HCODE
           WHERE H.KCODE = :KCODE
           GROUP BY H.SORTNO, H.HCODE, H.HNAME, H.KAISIZAN
           ORDER BY H.SORTNO, H.HCODE
            INTO :HCODE, :HNAME, :KAISIZAN, :KAR01, :KAR02, :KAR03, :KAR04, :KAR05, :KAR06, :KAR07, :KAR08, :KAR09, :KAR10, :KAR11, :KAR12, :KAR13, :KAR14, :KAR15, :KAR16, :KAS01, :KAS02, :KAS03, :KAS04, :KAS05, :KAS06, :KAS07, :KAS08, :KAS09, :KAS10, :KAS11, :KAS12, :KAS13, :KAS14, :KAS15, :KAS16
      DO
      BEGIN
        HOJCNT = 0;
        SUSPEND;
      END
    END
  END
END^

SET TERM ; ^

COMMIT;
