/* Procedures of the system database. The file routines and the password hash live in the
   kaldeo_udr plugin (schema/udr), installed in Firebird's plugins/udr folder; they act on
   the file system of the process that runs the engine (the server, or the program itself
   when the embedded engine is used). */

CREATE FUNCTION PW_HASH (PASSWORD VARCHAR(256) CHARACTER SET NONE)
  RETURNS VARCHAR(128) CHARACTER SET NONE
  EXTERNAL NAME 'kaldeo_udr!pw_hash' ENGINE UDR;

CREATE FUNCTION PW_VERIFY (PASSWORD VARCHAR(256) CHARACTER SET NONE,
                           STORED VARCHAR(128) CHARACTER SET NONE)
  RETURNS INTEGER
  EXTERNAL NAME 'kaldeo_udr!pw_verify' ENGINE UDR;

/* WBOOL 1 on success. Modes: FEXIST, FCOPY (FILEPATH1 to FILEPATH2, overwriting), FDEL. */
CREATE PROCEDURE FILEOPERATION (MODE VARCHAR(10) CHARACTER SET NONE,
                                FILEPATH1 VARCHAR(255) CHARACTER SET UTF8,
                                FILEPATH2 VARCHAR(255) CHARACTER SET UTF8)
  RETURNS (WBOOL INTEGER)
  EXTERNAL NAME 'kaldeo_udr!file_operation' ENGINE UDR;

/* WBOOL 1 on success. Modes: DEXIST, MKDIR (with parents), RMDIR (with contents). */
CREATE PROCEDURE DIRECTORYTEST (MODE VARCHAR(10) CHARACTER SET NONE,
                                FILEPATH1 VARCHAR(255) CHARACTER SET UTF8)
  RETURNS (WBOOL INTEGER)
  EXTERNAL NAME 'kaldeo_udr!directory_test' ENGINE UDR;

CREATE PROCEDURE LONGTOSHORTFILENAME (LONGNAME VARCHAR(255) CHARACTER SET UTF8)
  RETURNS (SHORTNAME VARCHAR(255) CHARACTER SET UTF8)
  EXTERNAL NAME 'kaldeo_udr!long_to_short' ENGINE UDR;

/* Only one logon entry per operator: a second computer is refused (NUM -3) and two
   computers logging on at the same moment cannot both succeed. */
CREATE UNIQUE INDEX UX_LOGONUSERLIST_OPCODE ON LOGONUSERLIST (OPCODE);

SET TERM ^ ;

/* Checks an operator's code and password and records the logon.
   NUM -1: unknown operator or wrong password; -3: the operator is logged on at another
   computer; 0: logged on; 1: logged on, replacing an entry left behind on this same
   computer (a program that ended without logging off). LOGINCODE and JOBLEVEL are set
   only when NUM is 0 or 1. An operator whose PASSHASH is empty has no password: only the
   empty password logs on. */
CREATE PROCEDURE LOGONUSERTEST (PCNAME VARCHAR(64), GROUPID INTEGER, OPCODE INTEGER,
                                APPVERSION INTEGER, PASWORD VARCHAR(64))
  RETURNS (NUM INTEGER, LOGINCODE INTEGER, JOBLEVEL INTEGER)
AS
  DECLARE VARIABLE STORED VARCHAR(128) CHARACTER SET NONE;
  DECLARE VARIABLE LEVEL INTEGER;
  DECLARE VARIABLE FULLCODE INTEGER;
  DECLARE VARIABLE FOUND INTEGER = 0;
  DECLARE VARIABLE OK INTEGER = 0;
BEGIN
  NUM = -1;
  LOGINCODE = 0;
  JOBLEVEL = 0;
  PCNAME = UPPER(TRIM(COALESCE(PCNAME, '')));
  PASWORD = COALESCE(PASWORD, '');
  FOR SELECT O.PASSHASH, COALESCE(O.JOBLEVEL, 0) FROM OPERATOR O
      WHERE O.GROUPID = :GROUPID AND O.OPCODE = :OPCODE
      INTO :STORED, :LEVEL DO
    FOUND = 1;
  IF (FOUND = 1) THEN
  BEGIN
    IF (COALESCE(STORED, '') = '') THEN
      OK = IIF(PASWORD = '', 1, 0);
    ELSE
      OK = PW_VERIFY(PASWORD, STORED);
  END
  IF (OK <> 1) THEN
  BEGIN
    SUSPEND;
    EXIT;
  END

  FULLCODE = GROUPID * 10000 + OPCODE;
  IF (EXISTS (SELECT 1 FROM LOGONUSERLIST L
              WHERE L.OPCODE = :FULLCODE AND UPPER(TRIM(COALESCE(L.PCNAME, ''))) <> :PCNAME)) THEN
  BEGIN
    NUM = -3;
    SUSPEND;
    EXIT;
  END

  NUM = 0;
  IF (EXISTS (SELECT 1 FROM LOGONUSERLIST L WHERE L.OPCODE = :FULLCODE)) THEN
  BEGIN
    DELETE FROM LOGONUSERLIST L WHERE L.OPCODE = :FULLCODE;
    NUM = 1;
  END
  INSERT INTO LOGONUSERLIST (OPCODE, GROUPID, LOGINCODE, PCNAME, APPVERSION, LOGONTIME)
    VALUES (:FULLCODE, :GROUPID, :OPCODE, :PCNAME, :APPVERSION, CURRENT_TIMESTAMP);
  LOGINCODE = OPCODE;
  JOBLEVEL = LEVEL;
  SUSPEND;
END^

/* Creates the data list rows of a data place up to MAXCNT rows: REC runs on from the
   current maximum, PASNAME is PATH, a separator and the last four digits of REC + 10000
   (folders 0001, 0002, ...). Place 0 is DATALIST itself, other places DATALIST_EX.
   The separator is a backslash only for a path written with backslashes. Returns the REC
   of every row created; the caller fetches all rows. */
CREATE PROCEDURE SP_DATALIST_INSERT (DATAPLACEREC INTEGER, PATH VARCHAR(127), MAXCNT INTEGER)
  RETURNS (REC INTEGER)
AS
  DECLARE VARIABLE BASE VARCHAR(127);
  DECLARE VARIABLE SEP VARCHAR(1);
  DECLARE VARIABLE EMPTYDATE TIMESTAMP = '1899-12-30 00:00:00';
BEGIN
  DATAPLACEREC = COALESCE(DATAPLACEREC, 0);
  BASE = TRIM(COALESCE(PATH, ''));
  /* The backslash is taken from the path itself: in SJIS_0208 a backslash written in this
     script would be stored as another character. */
  SEP = '/';
  IF (POSITION('/' IN BASE) = 0 AND POSITION(ASCII_CHAR(92) IN BASE) > 0) THEN
    SEP = SUBSTRING(BASE FROM POSITION(ASCII_CHAR(92) IN BASE) FOR 1);
  WHILE (CHAR_LENGTH(BASE) > 1 AND RIGHT(BASE, 1) = SEP) DO
    BASE = LEFT(BASE, CHAR_LENGTH(BASE) - 1);
  IF (DATAPLACEREC > 0) THEN
    SELECT COALESCE(MAX(D.REC), 0) FROM DATALIST_EX D WHERE D.DATAPLACEREC = :DATAPLACEREC INTO :REC;
  ELSE
    SELECT COALESCE(MAX(D.REC), 0) FROM DATALIST D INTO :REC;
  REC = REC + 1;
  WHILE (REC <= COALESCE(MAXCNT, 0)) DO
  BEGIN
    IF (DATAPLACEREC > 0) THEN
      INSERT INTO DATALIST_EX (DATAPLACEREC, GROUPID, REC, ENTTEXT, SHOUGOU, PASNAME, KISHU, KIMATU)
        VALUES (:DATAPLACEREC, 10000, :REC, '', '',
                :BASE || :SEP || RIGHT(CAST(:REC + 10000 AS VARCHAR(12)), 4), :EMPTYDATE, :EMPTYDATE);
    ELSE
      INSERT INTO DATALIST (GROUPID, REC, ENTTEXT, SHOUGOU, PASNAME, KISHU, KIMATU)
        VALUES (10000, :REC, '', '',
                :BASE || :SEP || RIGHT(CAST(:REC + 10000 AS VARCHAR(12)), 4), :EMPTYDATE, :EMPTYDATE);
    SUSPEND;
    REC = REC + 1;
  END
END^

SET TERM ; ^

COMMIT;
