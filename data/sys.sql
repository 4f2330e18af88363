-- The empty account database that every account's own file starts as a copy of.
-- Date-times are stored as text "YYYY-MM-DD HH:MM:SS", so they sort and compare as times.
CREATE TABLE Contact (
  编号 INTEGER PRIMARY KEY AUTOINCREMENT,
  姓名 TEXT,
  性别 TEXT,
  生日 DATETIME,
  民族 TEXT,
  血型 TEXT,
  网名 TEXT,
  住宅电话 TEXT,
  单位电话 TEXT,
  手机号码 TEXT,
  小灵通 TEXT,
  传真号码 TEXT,
  邮政编码 TEXT,
  家庭住址 TEXT,
  QQ号 TEXT,
  [E-MAIL] TEXT,
  网址 TEXT,
  备注 TEXT,
  类型 TEXT,
  年龄 TEXT
);

CREATE TABLE Call_Log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT,
  starttime DATETIME,
  endtime DATETIME,
  caller TEXT,
  called TEXT
);

-- The history is listed newest first: walking this index gives the first screen of rows
-- without sorting the whole table.
CREATE INDEX Call_Log_newest ON Call_Log (endtime, id);
