SELECT 'C:\x', ':NOT' FROM T WHERE P = :P AND Q = ? -- :C
/* :D */