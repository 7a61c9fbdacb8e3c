/*
 * Stamps a root's hive file and its "-wal" file, compared as one pair.
 */
#include "HiveCache.h"

CHiveStamp CHiveStamp::Of(EHiveRoot root)
{
    CHiveStamp stamp;
    const QString strPath = HiveFilePath(root);
    stamp.m_hive = CFileStamp::Of(strPath);
    stamp.m_wal = CFileStamp::Of(strPath + QStringLiteral("-wal"));
    return stamp;
}
